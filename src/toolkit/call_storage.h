// Working storage of one entry call.
//
// R leaves a C++ frame by a long jump on an error, an interrupt or a failing
// design call, so no destructor runs.  Every allocation made during an entry
// call is therefore listed in one ledger, and run_guarded() releases whatever
// is still listed when the call ends, normally or by unwinding.  Code inside a
// guarded call must not keep C++ objects with non-trivial destructors alive
// across a call into R.
//
// The one memory rule: all storage of a call comes from this ledger, and the
// ledger releases it.  An entry's own phases never free.  Only a routine that
// the fits call again and again (once per step, time, pair or iteration) hands
// its temporaries back before it returns, with call_free, free_mat or
// free_vec, still through the ledger, so that a call's storage stays bounded
// instead of piling up until its end.  Chiefly these are the exported
// routines (the toolkit's operations, the design callbacks, the genotype
// likelihoods, fDUeta, comptestfunc), which a direct caller may also use
// outside any entry, where no end of call would release anything.
#ifndef QUORVANE_TOOLKIT_CALL_STORAGE_H
#define QUORVANE_TOOLKIT_CALL_STORAGE_H

#include <cstddef>
#include <type_traits>

// Zero-filled storage from R's allocator (records and their entries).
void* host_calloc(std::size_t count, std::size_t size);
// Zero-filled storage from the runtime allocator (flat scratch arrays);
// exhaustion raises an R error naming the request.
void* scratch_calloc(std::size_t count, std::size_t size);
// Releases a block from either allocator; a null pointer is ignored.
void call_free(void* block);

// The one way the engines take flat working arrays: scratch<T>(count),
// zero-filled and listed in the ledger (a valid address also for count 0).
// Records (matrix, vector) come from new_matrix / new_vector (toolkit/matrix.h).
template <class T>
T* scratch(std::size_t count) {
    return static_cast<T*>(scratch_calloc(count, sizeof(T)));
}

// Number of blocks currently listed (0 between entry calls).
long call_storage_live_blocks();

// Runs body(data) and afterwards releases every block still listed, also when
// R unwinds out of body.  Nested calls run the body directly: the outermost
// guard releases.
void run_guarded(void (*body)(void*), void* data);

// run_guarded for a callable, typically a lambda capturing by reference.
template <class Body>
void guarded_call(Body&& body) {
    using B = std::remove_reference_t<Body>;
    run_guarded([](void* p) { (*static_cast<B*>(p))(); }, &body);
}

#endif
