/*
 * Polls R for interrupts on a shared count of work, and passes progress to an R closure at
 * intervals kept by a monotonic clock. progress_from must run first, since progress_report reads
 * the closure, environment and last report time from its record.
 */
#include "kit/work_meter.h"

#include <ctime>

double meter_units = 0.0;

void meter_check_interrupt() {
    // Reset first, because the check may leave by a long jump and the count would then stay above
    // its limit.
    meter_units = 0.0;
    R_CheckUserInterrupt();
}

namespace {

double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

}  // namespace

ProgressReporter progress_from(SEXP env) {
    ProgressReporter p{R_NilValue, env, seconds_now()};
    if (TYPEOF(env) != ENVSXP) return p;
    SEXP fun = Rf_findVarInFrame(env, Rf_install(".quorvane_progress"));
    if (TYPEOF(fun) == CLOSXP) p.fun = fun;
    return p;
}

void progress_report(ProgressReporter& p, int phase, int done, int total, double value) {
    if (p.fun == R_NilValue) return;
    const double now = seconds_now();
    // The last report of a phase, done equal to total, skips the interval test.
    if (done < total && now - p.last < 0.2) return;
    p.last = now;
    SEXP call = Rf_protect(Rf_lang5(p.fun, Rf_ScalarInteger(phase), Rf_ScalarInteger(done),
                                    Rf_ScalarInteger(total), Rf_ScalarReal(value)));
    Rf_eval(call, p.env);
    Rf_unprotect(1);
}
