// Matrix inversion: a general inverse through LU with a condition check, and
// a symmetric positive definite inverse through Cholesky guarded by a QR
// condition estimate.  Numerical failure is printed and leaves B all zero;
// the caller goes on with that.
#define USE_FC_LEN_T
#include <R_ext/Applic.h>
#include <R_ext/Lapack.h>
#include <R_ext/Linpack.h>

#include <cmath>

#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"
#include "toolkit/toolkit_internal.h"

namespace {

// A matrix whose estimated reciprocal condition number is below 1e-7 counts as
// singular: its inverse may have lost 7 of a double's 16 significant digits,
// and in the fits such a matrix comes from collinear design columns or a
// nearly empty risk set, where a zero inverse (no step, zero variance) is
// safer than a huge one.  The same threshold is the pivoting tolerance of the
// QR factorisation in the positive definite inverse (a column whose remaining
// norm falls below 1e-7 of its original is taken as dependent), so both
// inversions call a matrix singular at the same point.
const double min_rcond = 1e-7;
// An inverse whose leading element exceeds 1e14 comes from a pivot the
// condition estimate did not flag as tiny; steps built on it would throw the
// iterations far off, so it is treated as singular too.
const double max_leading_element = 99999999999999.0;

// Prints a failure line unless the caller asked for silence or a fit report
// is being kept (which records the failure instead).
template <class T>
void report(bool silent, const char* format, T value) {
    if (!silent && !fit_report_on()) Rprintf(format, value);
}

// The column of the LU factor with the smallest pivot: the parameter most
// nearly a combination of the others.
int smallest_pivot(matrix* LU) {
    int at = 0;
    for (int k = 1; k < LU->nrow; ++k)
        if (std::fabs(ME(LU, k, k)) < std::fabs(ME(LU, at, at))) at = k;
    return at;
}

// LU of A into B (with its pivots) when A is not to count as singular;
// otherwise the failure printed (unless silent) and reported, B zero and
// false.  rcond: the estimated reciprocal condition number.  blocked: the
// factor by lu_factor_blocked (on threads) rather than LAPACK's dgetrf.
bool checked_lu(matrix* A, matrix* B, int* pivots, bool silent, double* rcond, bool blocked) {
    int n = A->nrow, lda = leading_dim(n), info = 0;
    double* work = scratch<double>(4 * static_cast<std::size_t>(n));
    int* iwork = scratch<int>(n);
    mat_copy(A, B);
    double anorm = F77_CALL(dlange)("O", &n, &n, B->entries, &lda, work FCONE);
    *rcond = 0;
    bool ok = false;
    if (blocked) info = lu_factor_blocked(B->entries, n, pivots);
    else F77_CALL(dgetrf)(&n, &n, B->entries, &lda, pivots, &info);
    if (info != 0) {
        report(silent, "Error in invert: DGETRF returned info = %d \n", info);
        report_failure(cause_zero_pivot, info > 0 ? info - 1 : -1, info, NAN);
    } else {
        F77_CALL(dgecon)("O", &n, B->entries, &lda, &anorm, rcond, work, iwork, &info FCONE);
        if (info != 0) {
            // the printed text has always named the factorisation; the
            // report names the condition estimate
            report(silent, "Error in invert: DGETRF returned info = %d \n", info);
            report_failure(cause_condition_failed, -1, info, NAN);
        } else if (*rcond < min_rcond) {
            report(silent, "Error in invert: estimated reciprocal condition number = %7.7e\n", *rcond);
            report_failure(cause_ill_conditioned, smallest_pivot(B), 0, *rcond);
        } else {
            ok = true;
        }
    }
    if (!ok) mat_zeros(B);
    call_free(iwork);
    call_free(work);
    return ok;
}

// An inverse whose leading element is too large: printed (B itself too
// when print_large) unless silent, and reported.
void report_unstable_inverse(matrix* B, bool silent, bool print_large, double rcond) {
    const bool printing = !silent && !fit_report_on();
    if (printing && print_large) print_mat(B);
    if (printing) Rprintf("Inversion, unstable large elements  \n");
    report_failure(cause_unstable_inverse, 0, 0, rcond);
}

// The LU factor in B replaced by the inverse (dgetri); returns dgetri's info.
int invert_factor(matrix* B, int* pivots) {
    int n = B->nrow, lda = leading_dim(n), info = 0;
    int lwork = n * n;
    double* work = scratch<double>(lwork);
    F77_CALL(dgetri)(&n, B->entries, &lda, pivots, work, &lwork, &info);
    call_free(work);
    return info;
}

// B = the inverse from the LU factor in B; false (B zero, the failure
// reported) when it fails or its leading element is too large.
bool inverse_from_lu(matrix* B, int* pivots, bool silent, bool print_large, double rcond) {
    const int info = invert_factor(B, pivots);
    if (info != 0) {
        report(silent, "Error in invert: DPOTRI returned info = %d \n", info);
        report_failure(cause_inverse_failed, info > 0 ? info - 1 : -1, info, rcond);
    } else if (std::fabs(ME(B, 0, 0)) > max_leading_element) {
        report_unstable_inverse(B, silent, print_large, rcond);
    } else {
        return true;
    }
    mat_zeros(B);
    return false;
}

// B = inverse of A by LU.  print_large prints the inverse before the
// unstable-element message.
void lu_inverse(matrix* A, matrix* B, bool silent, bool print_large) {
    const int n = A->nrow;
    if (n == 0) return;
    int* pivots = scratch<int>(n);
    double rcond = 0;
    if (checked_lu(A, B, pivots, silent, &rcond, false))
        inverse_from_lu(B, pivots, silent, print_large, rcond);
    call_free(pivots);
}

void spd_inverse(matrix* A, matrix* B) {
    int n = A->nrow, lda = leading_dim(n), info = 0;
    if (n == 0) return;
    int* pivots = scratch<int>(n);
    double* qraux = scratch<double>(n);
    double* z = scratch<double>(n);
    double* qrwork = scratch<double>(2 * static_cast<std::size_t>(n));

    // Condition of the QR factor's diagonal.
    mat_copy(A, B);
    for (int j = 0; j < n; ++j) pivots[j] = j + 1;
    double tol = min_rcond, rcond = 999;  // rcond is overwritten by dtrco
    int rank = 0, job = 1;
    F77_CALL(dqrdc2)(B->entries, &lda, &n, &n, &tol, &rank, qraux, pivots, qrwork);
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) ME(B, i, j) = 0;
    F77_CALL(dtrco)(B->entries, &lda, &n, &rcond, z, &job);

    if (rcond < min_rcond) {
        Rprintf("Error in invertSPD: estimated condition number = %7.7e\n", 1 / rcond);
        mat_zeros(B);
    } else {
        mat_copy(A, B);
        F77_CALL(dpotrf)("U", &n, B->entries, &lda, &info FCONE);
        if (info < 0) Rprintf("Error in invertSPD: arg %d of DPOTRF\n", -info);
        if (info > 0) Rprintf("Error in invertSPD: matrix does not appear to be SPD\n");
        F77_CALL(dpotri)("U", &n, B->entries, &lda, &info FCONE);
        if (info != 0) Rprintf("Error in invertSPD: DPOTRI returned info = %d \n", info);
        for (int j = 1; j < n; ++j)
            for (int i = 0; i < j; ++i) ME(B, j, i) = ME(B, i, j);
    }
    call_free(qrwork);
    call_free(z);
    call_free(qraux);
    call_free(pivots);
}

bool square_pair(matrix* A, matrix* B) {
    return A->nrow == A->ncol && B->nrow == B->ncol && A->nrow == B->nrow;
}

// Runs worker(A, B), through a temporary when B is A.
template <class Worker>
void into_output(matrix* A, matrix* B, Worker worker) {
    if (!same_storage(A, B)) {
        worker(A, B);
        return;
    }
    matrix* T = new_matrix(B->nrow, B->ncol);
    worker(A, T);
    mat_copy(T, B);
    free_mat(T);
}

}  // namespace

void invertUnsafe(matrix* A, matrix* B) {
    const bool silent = false, print_large = true;
    lu_inverse(A, B, silent, print_large);
}

void invertUnsafeS(matrix* A, matrix* B, int silent) {
    const bool print_large = false;
    lu_inverse(A, B, silent != 0, print_large);
}

void invertSPDunsafe(matrix* A, matrix* B) { spd_inverse(A, B); }

void invert(matrix* A, matrix* B) {
    if (!square_pair(A, B)) toolkit_fatal("Error: dimensions in invert\n");
    into_output(A, B, invertUnsafe);
}

void invertS(matrix* A, matrix* B, int silent) {
    if (!square_pair(A, B)) toolkit_fatal("Error: dimensions in invert\n");
    into_output(A, B, [silent](matrix* X, matrix* Y) { invertUnsafeS(X, Y, silent); });
}

// A row and column of A that are exactly zero carry no information (in the
// additive increments: an x(h) column that is zero for everyone at risk, such
// as a stratum whose risk set is empty).  They get zero rows and columns in
// B, and the rest of A is inverted as a whole, so the identified part keeps
// its solution instead of being zeroed with the rest.  Without such rows this
// is invert() exactly.
void invert_on_support(matrix* A, matrix* B) {
    if (!square_pair(A, B)) toolkit_fatal("Error: dimensions in invert\n");
    const int n = A->nrow;
    int* keep = scratch<int>(n > 0 ? n : 1);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        bool zero = true;
        for (int j = 0; j < n && zero; ++j) zero = ME(A, i, j) == 0 && ME(A, j, i) == 0;
        if (!zero) keep[m++] = i;
    }
    if (m == n) {
        call_free(keep);
        invert(A, B);
        return;
    }
    matrix* S = new_matrix(m, m);
    matrix* Sinv = new_matrix(m, m);
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < m; ++r) ME(S, r, c) = ME(A, keep[r], keep[c]);
    report_parameter_map(keep);
    if (m > 0) invertUnsafe(S, Sinv);
    report_parameter_map(nullptr);
    mat_zeros(B);
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < m; ++r) ME(B, keep[r], keep[c]) = ME(Sinv, r, c);
    free_mat(Sinv);
    free_mat(S);
    call_free(keep);
}

// x = A^-1 b as invert(A, B) and then B b would give it, without forming
// the inverse: LU (blocked, on threads) and the condition check, the solve,
// and the inverse's leading element (one more solve) for the large-element
// check.  The failures are those of invert(), printed and reported alike
// (the inverse is formed only to be printed), and leave x zero.
void solve_by_lu(matrix* A, const vector* b, vector* x) {
    if (A->nrow != A->ncol || b->length != A->nrow || x->length != A->nrow)
        toolkit_fatal("Error: dimensions in solve_by_lu\n");
    int n = A->nrow, lda = leading_dim(n), info = 0, nrhs = 2;
    if (n == 0) return;
    matrix* LU = new_matrix(n, n);
    int* pivots = scratch<int>(n);
    double* rhs = scratch<double>(2 * static_cast<std::size_t>(n));
    double rcond = 0;
    const bool silent = false, print_large = true;
    bool ok = checked_lu(A, LU, pivots, silent, &rcond, true);
    if (ok) {
        for (int k = 0; k < n; ++k) rhs[k] = b->entries[k];
        rhs[n] = 1.0;
        F77_CALL(dgetrs)("N", &n, &nrhs, LU->entries, &lda, pivots, rhs, &lda, &info FCONE);
        if (std::fabs(rhs[n]) > max_leading_element) {
            // the inverse itself (from the factor, which the solve left
            // as it was) only for its print
            if (!fit_report_on()) invert_factor(LU, pivots);
            report_unstable_inverse(LU, silent, print_large, rcond);
            ok = false;
        }
    }
    for (int k = 0; k < n; ++k) x->entries[k] = ok ? rhs[k] : 0.0;
    call_free(rhs);
    call_free(pivots);
    free_mat(LU);
}

void invertSPD(matrix* A, matrix* B) {
    if (!square_pair(A, B)) toolkit_fatal("Error: dimensions in invertSPD\n");
    into_output(A, B, invertSPDunsafe);
}
