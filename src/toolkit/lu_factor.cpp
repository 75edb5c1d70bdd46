// LU with partial pivoting of a large square matrix, by blocks of columns,
// the trailing updates on threads.  The reference LAPACK that R links to
// forms them with an unthreaded matrix product; with hundreds of haplotype
// parameters the factorisation of every iteration's step matrix was one of
// the costs that grow fastest.  The factor has LAPACK's layout and pivots
// (dgetrf's), so LAPACK's condition estimate and solves read it.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "toolkit/threads.h"
#include "toolkit/tile_product.h"
#include "toolkit/toolkit_internal.h"

namespace {

// Columns a block factors before the trailing matrix is updated.
const int block = 64;

inline double& at(double* A, int n, int i, int j) { return A[i + static_cast<std::size_t>(n) * j]; }

// Rows r and p swapped across every column.
void swap_rows(double* A, int n, int r, int p) {
    for (int j = 0; j < n; ++j) std::swap(at(A, n, r, j), at(A, n, p, j));
}

// Columns j0 .. j0+jb-1 factored from row j0 down, with partial pivoting;
// whole rows are swapped, so the columns before and after are permuted as
// LAPACK permutes them.  Returns the first zero pivot's column + 1, or 0.
int factor_panel(double* A, int n, int j0, int jb, int* pivots) {
    int info = 0;
    for (int j = j0; j < j0 + jb; ++j) {
        int p = j;
        for (int i = j + 1; i < n; ++i)
            if (std::fabs(at(A, n, i, j)) > std::fabs(at(A, n, p, j))) p = i;
        pivots[j] = p + 1;
        const double pivot = at(A, n, p, j);
        if (pivot == 0.0) {
            if (info == 0) info = j + 1;
            continue;
        }
        if (p != j) swap_rows(A, n, j, p);
        for (int i = j + 1; i < n; ++i) at(A, n, i, j) /= pivot;
        for (int k = j + 1; k < j0 + jb; ++k) {
            const double u = at(A, n, j, k);
            for (int i = j + 1; i < n; ++i) at(A, n, i, k) -= at(A, n, i, j) * u;
        }
    }
    return info;
}

// Rows j0 .. j0+jb-1 of column k to the right of the panel: the unit lower
// triangle of the panel solved into them.
void solve_block_row(double* A, int n, int j0, int jb, int k) {
    for (int j = j0; j < j0 + jb; ++j) {
        const double u = at(A, n, j, k);
        for (int i = j + 1; i < j0 + jb; ++i) at(A, n, i, k) -= at(A, n, i, j) * u;
    }
}

// Entries (i, k) of the trailing block, rows i0 .. i1-1 and columns
// k0 .. k1-1, less the panel's row i times its column k: each entry's sum
// over the panel's columns formed first.
void update_entries(double* A, int n, int j0, int jb, int i0, int i1, int k0, int k1) {
    for (int k = k0; k < k1; ++k)
        for (int i = i0; i < i1; ++i) {
            double s = 0.0;
            for (int l = j0; l < j0 + jb; ++l) s += at(A, n, i, l) * at(A, n, l, k);
            at(A, n, i, k) -= s;
        }
}

// The same for a whole 4 x 4 tile from (i0, k0): the same sums, in the same
// order, held in registers.
void update_tile(double* A, int n, int j0, int jb, int i0, int k0) {
    double sums[4][4];
    tile_sums(jb, &at(A, n, i0, j0), n, &at(A, n, j0, k0), 1, n, sums);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) at(A, n, i0 + r, k0 + c) -= sums[c][r];
}

// Columns k0 .. k0+3 of the trailing block (those below n), rows r0 on.
void update_columns(double* A, int n, int j0, int jb, int r0, int k0) {
    const int k1 = std::min(n, k0 + 4);
    int i0 = r0;
    if (k1 - k0 == 4)
        for (; i0 + 4 <= n; i0 += 4) update_tile(A, n, j0, jb, i0, k0);
    update_entries(A, n, j0, jb, i0, n, k0, k1);
}

}  // namespace

int lu_factor_blocked(double* A, int n, int* pivots) {
    int info = 0;
    for (int j0 = 0; j0 < n; j0 += block) {
        const int jb = std::min(block, n - j0), rest = j0 + jb;
        const int panel_info = factor_panel(A, n, j0, jb, pivots);
        if (info == 0 && panel_info != 0) info = panel_info;
        if (rest >= n) break;
        const int groups = (n - rest + 3) / 4;
        const bool parallel = static_cast<double>(n - rest) * (n - rest) * jb > threads_worth_units;
        parallel_for(groups, 1, parallel, [&](int g) {
            const int k0 = rest + 4 * g;
            for (int k = k0; k < std::min(n, k0 + 4); ++k) solve_block_row(A, n, j0, jb, k);
            update_columns(A, n, j0, jb, rest, k0);
        });
    }
    return info;
}
