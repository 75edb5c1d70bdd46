// Small dense products on raw column-major arrays, written as plain loops:
// the engines call them on blocks of a few rows and columns inside their
// per-person and per-step loops, where a BLAS call costs more than it saves.
#ifndef QUORVANE_KIT_DENSE_BLOCKS_H
#define QUORVANE_KIT_DENSE_BLOCKS_H

inline double dot(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

// out (r) = M (r x c) v (c)
inline void mat_vec(const double* M, int r, int c, const double* v, double* out) {
    for (int i = 0; i < r; ++i) out[i] = 0.0;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) out[i] += M[i + r * j] * v[j];
}

// out (c) = M' v for an r x c block
inline void mat_tvec(const double* M, int r, int c, const double* v, double* out) {
    for (int j = 0; j < c; ++j) {
        double s = 0.0;
        for (int i = 0; i < r; ++i) s += M[i + r * j] * v[i];
        out[j] = s;
    }
}

// M += alpha u v' for an r x c block
inline void add_outer(double* M, int r, int c, double alpha, const double* u, const double* v) {
    for (int j = 0; j < c; ++j) {
        const double av = alpha * v[j];
        for (int i = 0; i < r; ++i) M[i + r * j] += u[i] * av;
    }
}

// out (r x c) = A (r x k) B (k x c), or A B' with B stored c x k when
// b_transposed; with accumulate the product is added to what out holds.
// out may not alias A or B.
inline void mat_mult(const double* A, int r, int k, const double* B, int c, bool b_transposed,
                     bool accumulate, double* out) {
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) {
            double s = accumulate ? out[i + r * j] : 0.0;
            if (b_transposed)
                for (int t = 0; t < k; ++t) s += A[i + r * t] * B[j + c * t];
            else
                for (int t = 0; t < k; ++t) s += A[i + r * t] * B[t + k * j];
            out[i + r * j] = s;
        }
}

// out = H S H' for n x n blocks, the robust (sandwich) variance of an
// estimator whose influence terms are H times score terms whose outer
// products sum to S; H need not be symmetric.  work holds n x n doubles.
inline void sandwich(const double* H, const double* S, int n, double* work, double* out) {
    mat_mult(H, n, n, S, n, false, false, work);
    mat_mult(work, n, n, H, n, true, false, out);
}

#endif
