/*
 * Keeps one process-wide thread count; the R entry validates a request, stores it through the
 * setter and returns the count actually in force.
 */
#include "toolkit/threads.h"

namespace {

int threads_in_force = 1;

}  // namespace

int engine_threads() { return threads_in_force; }

void set_engine_threads(int threads) {
#ifdef _OPENMP
    threads_in_force = threads > 1 ? threads : 1;
#else
    (void)threads;
    threads_in_force = 1;
#endif
}

extern "C" SEXP quorvane_set_threads(SEXP threads) {
    if (Rf_length(threads) != 1) Rf_error("quorvane_set_threads: give one number of threads");
    const double k = Rf_asReal(threads);
    // The negated test also refuses NaN, which fails every comparison. The range is checked before
    // the cast to int, and 2.5 is refused because it casts to 2.
    if (!(k >= 1.0) || k > 1024.0 || k != static_cast<double>(static_cast<int>(k)))
        Rf_error("quorvane_set_threads: the number of threads must be a whole number from 1 to 1024");
    set_engine_threads(static_cast<int>(k));
    return Rf_ScalarInteger(engine_threads());
}
