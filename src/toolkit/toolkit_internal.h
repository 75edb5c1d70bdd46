// Helpers shared by the toolkit's own sources; hidden from the export table.
#ifndef QUORVANE_TOOLKIT_INTERNAL_H
#define QUORVANE_TOOLKIT_INTERNAL_H

#include "toolkit/matrix.h"

// Stops the entry call with a fixed message, passed to R verbatim.
[[noreturn]] void toolkit_fatal(const char* message);

// True when two records share their storage (the same record).
inline bool same_storage(const matrix* A, const matrix* B) { return A->entries == B->entries; }
inline bool same_storage(const vector* a, const vector* b) { return a->entries == b->entries; }

// BLAS and LAPACK reject a leading dimension of 0 even for empty operands.
inline int leading_dim(int nrow) { return nrow > 0 ? nrow : 1; }

// LU with partial pivoting of the n x n column-major A in place, in dgetrf's
// layout, pivots and info (lu_factor.cpp): by blocks of columns, the
// trailing updates on the engines' threads; the same bits on any number of
// threads.
int lu_factor_blocked(double* A, int n, int* pivots);

#endif
