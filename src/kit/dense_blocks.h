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

// out = H S H' for n x n blocks, the robust (sandwich) variance of an
// estimator whose influence terms are H times score terms whose outer
// products sum to S; H need not be symmetric.  work holds n x n doubles.
inline void sandwich(const double* H, const double* S, int n, double* work, double* out) {
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            double s = 0.0;
            for (int t = 0; t < n; ++t) s += H[r + n * t] * S[t + n * c];
            work[r + n * c] = s;
        }
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            double s = 0.0;
            for (int t = 0; t < n; ++t) s += work[r + n * t] * H[c + n * t];
            out[r + n * c] = s;
        }
}

#endif
