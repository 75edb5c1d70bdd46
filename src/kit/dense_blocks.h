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

#endif
