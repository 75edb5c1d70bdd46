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

#include <cstddef>

#include "toolkit/host.h"

// Threads the engines use (at least 1), as last set.
int engine_threads();
void set_engine_threads(int threads);

// .Call entry: sets the count (a positive whole number) and returns the
// count in force, which is 1 in a build without OpenMP.
extern "C" SEXP quorvane_set_threads(SEXP threads);

// Persons per block when `persons` are split into blocks that gather their
// sums apart, each block's sums `block_doubles` long: blocks of 32 persons,
// enough of them to share among threads even late in follow-up, unless the
// blocks' sums would pass 2^22 doubles (32 MB) together; then fewer, larger
// blocks.  It depends on the data only, never on the number of threads.
inline int persons_per_block(int persons, std::size_t block_doubles) {
    const std::size_t budget = std::size_t(1) << 22;
    std::size_t most_blocks = budget / (block_doubles > 0 ? block_doubles : 1);
    if (most_blocks < 16) most_blocks = 16;
    std::size_t per_block = (static_cast<std::size_t>(persons) + most_blocks - 1) / most_blocks;
    if (per_block < 32) per_block = 32;
    return static_cast<int>(per_block);
}

// Per-thread scratch is laid out so that no two threads write into one cache
// line: a thread's slice of `doubles` doubles starts at thread * stride,
// with the stride rounded up to whole lines and one spare line.
inline std::size_t thread_stride(std::size_t doubles) { return (doubles + 7) / 8 * 8 + 8; }
// The same for records: thread t's record at index t * thread_record_stride<T>().
template <class T>
constexpr std::size_t thread_record_stride() { return (sizeof(T) + 63) / sizeof(T) + 1; }

// Which per-thread scratch slot the calling thread owns: 0 .. engine_threads()-1.
inline int thread_slot() {
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

// Work (about one multiply-add a unit) below which a loop is not worth
// handing to threads: waking them costs more than the loop itself.
constexpr double threads_worth_units = 2e5;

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
