// The Cholesky factor of a large symmetric positive definite matrix, by
// blocks of columns with the panel solves and trailing updates on threads.
// R's reference LAPACK forms the updates with an unthreaded product; with
// hundreds of haplotype parameters it took most of the time of inverting the
// frequencies' information.
#ifndef QUORVANE_TOOLKIT_CHOLESKY_FACTOR_H
#define QUORVANE_TOOLKIT_CHOLESKY_FACTOR_H

// A = L L' in place for the n x n column-major A, L in its lower triangle
// (read and written there only, as dpotrf("L") does; the upper triangle is
// left undefined).  Returns 0, or the order of the first leading minor that
// is not positive definite, as dpotrf's info.  The same bits on any number of
// threads.
int cholesky_blocked(double* A, int n, bool threaded);

#endif
