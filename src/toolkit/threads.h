// The number of threads the engines may use, and the one way they use them.
//
// The count is a process-wide setting: the front end sets it before every
// entry call (quorvane_set_threads), and it never changes a result, because
// work is only ever split so that every sum keeps its own order of terms:
// a parallel loop either gives each item its own output (a person's terms,
// a replicate's statistics), or gives each task a slice of the outputs and
// lets it visit the items in their usual order.  Either way 1 and k threads
// give the same bits.
//
// Inside a parallel loop nothing may call R (no printing, errors, interrupt
// checks, allocation, design calls) and nothing may take or hand back
// ledger storage: per-thread scratch is taken before the loop, one slot per
// thread (thread_slot() says which), and interrupts and progress are dealt
// with on the main thread between loops.
#ifndef QUORVANE_TOOLKIT_THREADS_H
#define QUORVANE_TOOLKIT_THREADS_H

#ifdef _OPENMP
#include <omp.h>
#endif

#include "toolkit/host.h"

// Threads the engines use (at least 1), as last set.
int engine_threads();
void set_engine_threads(int threads);

// .Call entry: sets the count (a positive whole number) and returns the
// count in force, which is 1 in a build without OpenMP.
extern "C" SEXP quorvane_set_threads(SEXP threads);

// Which per-thread scratch slot the calling thread owns: 0 .. engine_threads()-1.
inline int thread_slot() {
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

// body(t) for t = 0 .. count-1, on up to engine_threads() threads when
// `parallel` (else, or with one thread, in order on the calling thread).
// Items are handed out `grain` at a time as threads come free.
template <class Body>
void parallel_for(int count, int grain, bool parallel, Body&& body) {
#ifdef _OPENMP
    const int threads = engine_threads();
    if (parallel && threads > 1 && count > 1) {
#pragma omp parallel for schedule(dynamic, grain) num_threads(threads)
        for (int t = 0; t < count; ++t) body(t);
        return;
    }
#else
    (void)grain;
    (void)parallel;
#endif
    for (int t = 0; t < count; ++t) body(t);
}

#endif
