#include "toolkit/cholesky_factor.h"

#define USE_FC_LEN_T
#include <R_ext/Lapack.h>

#include <algorithm>
#include <cstddef>

#include "toolkit/threads.h"
#include "toolkit/tile_product.h"

namespace {

// Columns a block factors before the trailing matrix is updated.
const int block = 64;

// Rows a thread takes of the panel below a diagonal block.
const int panel_rows = 32;

inline double& at(double* A, int n, int i, int j) { return A[i + static_cast<std::size_t>(n) * j]; }

// Rows r0 .. r1-1 of the panel below the factored block j0 .. j0+jb-1:
// L21 = A21 L11^{-T}, column by column.
void solve_panel_rows(double* A, int n, int j0, int jb, int r0, int r1) {
    for (int c = 0; c < jb; ++c) {
        double* column = &at(A, n, 0, j0 + c);
        for (int l = 0; l < c; ++l) {
            const double* left = &at(A, n, 0, j0 + l);
            const double u = at(A, n, j0 + c, j0 + l);
            for (int i = r0; i < r1; ++i) column[i] -= left[i] * u;
        }
        const double pivot = at(A, n, j0 + c, j0 + c);
        for (int i = r0; i < r1; ++i) column[i] /= pivot;
    }
}

// Columns k0 .. k0+3 (those below n) of the trailing matrix, on and below
// the diagonal, less L21 L21': by 4 x 4 tiles from row k0 (the tile on the
// diagonal also changes a few entries above it, which are never read), the
// rows left over one entry at a time.
void update_trailing_columns(double* A, int n, int j0, int jb, int k0) {
    const int k1 = std::min(n, k0 + 4);
    int i0 = k0;
    if (k1 - k0 == 4)
        for (; i0 + 4 <= n; i0 += 4) {
            double sums[4][4];
            tile_sums(jb, &at(A, n, i0, j0), n, &at(A, n, k0, j0), n, 1, sums);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) at(A, n, i0 + r, k0 + c) -= sums[c][r];
        }
    for (int k = k0; k < k1; ++k)
        for (int i = std::max(i0, k); i < n; ++i) {
            double s = 0.0;
            for (int l = j0; l < j0 + jb; ++l) s += at(A, n, i, l) * at(A, n, k, l);
            at(A, n, i, k) -= s;
        }
}

}  // namespace

int cholesky_blocked(double* A, int n, bool threaded) {
    for (int j0 = 0; j0 < n; j0 += block) {
        const int jb = std::min(block, n - j0), rest = j0 + jb, rows = n - rest;
        int info = 0;
        F77_CALL(dpotrf)("L", &jb, &at(A, n, j0, j0), &n, &info FCONE);
        if (info != 0) return j0 + info;
        if (rows == 0) break;
        const bool parallel =
            threaded && static_cast<double>(rows) * rows * jb > threads_worth_units;
        parallel_for((rows + panel_rows - 1) / panel_rows, 1, parallel, [&](int g) {
            const int r0 = rest + g * panel_rows;
            solve_panel_rows(A, n, j0, jb, r0, std::min(n, r0 + panel_rows));
        });
        parallel_for((rows + 3) / 4, 1, parallel,
                     [&](int g) { update_trailing_columns(A, n, j0, jb, rest + 4 * g); });
    }
    return 0;
}
