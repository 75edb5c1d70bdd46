// The inverse of the frequency parameters' information and the variances
// built on it, for the many-haplotype fits.  An eigen-decomposition splits
// the directions the data identify from the rest, but it and the products
// after it grow as the cube of the parameters, unthreaded.  When the
// information is plainly well conditioned no direction is left out, and the
// inverse follows from a Cholesky factor, its columns and the products that
// use it formed side by side on threads.  A matrix that does not pass is
// left to the decomposition.
#define USE_FC_LEN_T
#include <R_ext/Lapack.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "entries/genotype_entries.h"
#include "toolkit/call_storage.h"
#include "toolkit/cholesky_factor.h"
#include "toolkit/threads.h"
#include "toolkit/tile_product.h"

namespace {

inline std::size_t entry(int i, int j, int q) { return i + static_cast<std::size_t>(q) * j; }

// A := (A + A') / 2.
void symmetrise(double* A, int q) {
    for (int j = 0; j < q; ++j)
        for (int i = 0; i < j; ++i) {
            const double mean = 0.5 * (A[entry(i, j, q)] + A[entry(j, i, q)]);
            A[entry(i, j, q)] = A[entry(j, i, q)] = mean;
        }
}

// The largest column sum of absolute values.
double one_norm(const double* A, int q) {
    return F77_CALL(dlange)("O", &q, &q, A, &q, nullptr FCONE);
}

// Columns j0 .. j0+w-1 (w <= 4) of V = (L L')^{-1} from the lower Cholesky
// factor L: L y = e_j from row j0 on (y is zero above it), then L'x = y, the
// columns side by side so that each entry of L read serves all w of them.
void inverse_columns(const double* L, int q, int j0, int w, double* V) {
    double* x[4];
    for (int c = 0; c < w; ++c) {
        x[c] = V + static_cast<std::size_t>(q) * (j0 + c);
        std::fill(x[c], x[c] + q, 0.0);
        x[c][j0 + c] = 1.0;
    }
    for (int i = j0; i < q; ++i) {
        const double* column = L + static_cast<std::size_t>(q) * i;
        for (int c = 0; c < w; ++c) {
            const double xi = x[c][i] /= column[i];
            for (int l = i + 1; l < q; ++l) x[c][l] -= column[l] * xi;
        }
    }
    for (int i = q - 1; i >= 0; --i) {
        const double* column = L + static_cast<std::size_t>(q) * i;
        for (int c = 0; c < w; ++c) {
            double sum = x[c][i];
            for (int l = i + 1; l < q; ++l) sum -= column[l] * x[c][l];
            x[c][i] = sum / column[i];
        }
    }
}

// V = (L L')^{-1}, four columns at a time on threads, then made exactly
// symmetric.
void cholesky_inverse(const double* L, int q, double* V, bool threaded) {
    const bool parallel = threaded && static_cast<double>(q) * q * q > threads_worth_units;
    parallel_for((q + 3) / 4, 1, parallel, [&](int group) {
        const int j0 = 4 * group;
        inverse_columns(L, q, j0, std::min(4, q - j0), V);
    });
    symmetrise(V, q);
}

}  // namespace

void genoInfoInverse(int* q_, double* info, double* tolerance, int* wantvariance, double* opg,
                     int* ngroups, double* scores, int* status, double* infinv, double* robvar,
                     double* iid) {
    const int q = *q_;
    const bool want = *wantvariance != 0;
    if (q < 1) Rf_error("genoInfoInverse: q must be at least 1, not %d", q);
    if (!(*tolerance > 0.0 && *tolerance < 1.0))
        Rf_error("genoInfoInverse: tolerance must lie in (0, 1), not %g", *tolerance);
    const int m = want ? *ngroups : 0;
    if (want && m < 0) Rf_error("genoInfoInverse: ngroups must not be negative, not %d", m);
    guarded_call([&] {
        const std::size_t qq = static_cast<std::size_t>(q) * q;
        const bool threaded = engine_threads() > 1;
        double* L = scratch<double>(qq);
        std::memcpy(L, info, qq * sizeof(double));
        symmetrise(L, q);
        const double info_norm = one_norm(L, q);
        if (cholesky_blocked(L, q, threaded) != 0) {
            *status = 1;
            return;
        }
        double* V = scratch<double>(qq);
        cholesky_inverse(L, q, V, threaded);
        if (!(info_norm * one_norm(V, q) * *tolerance < 1.0)) {
            *status = 2;
            return;
        }
        std::memcpy(infinv, V, qq * sizeof(double));
        if (want) {
            double* opgV = scratch<double>(qq);
            multiply_tiled(q, q, q, opg, V, opgV, threaded);
            multiply_tiled(q, q, q, V, opgV, robvar, threaded);
            symmetrise(robvar, q);
            multiply_tiled(m, q, q, scores, V, iid, threaded);
        }
        *status = 0;
    });
}
