// Small dense helpers of the record-table engine on raw column-major arrays,
// used by the passes, the risk set and the variance stage alike.
#include <cstring>

#include "survival/survival_fit.h"

double dot(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

void mat_vec(const double* M, int r, int c, const double* v, double* out) {
    for (int i = 0; i < r; ++i) out[i] = 0.0;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) out[i] += M[i + r * j] * v[j];
}

void zero(double* p, long count) {
    if (count > 0) std::memset(p, 0, sizeof(double) * count);
}
