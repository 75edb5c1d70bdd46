#include "toolkit/tile_product.h"

#include <algorithm>

#include "toolkit/threads.h"

namespace {

// Entries (i, j) of C = A B for rows i0 .. i1-1 and columns j0 .. j1-1, one
// at a time: the rows and columns that do not fill a tile.
void multiply_entries(int m, int k, const double* A, const double* B, double* C, int i0, int i1,
                      int j0, int j1) {
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i) {
            double s = 0.0;
            for (int l = 0; l < k; ++l)
                s += A[i + static_cast<std::size_t>(m) * l] * B[l + static_cast<std::size_t>(k) * j];
            C[i + static_cast<std::size_t>(m) * j] = s;
        }
}

// Columns j0 .. j0+3 of C (those below n), every row.
void multiply_columns(int m, int n, int k, const double* A, const double* B, double* C, int j0) {
    const int j1 = std::min(n, j0 + 4);
    int i0 = 0;
    if (j1 - j0 == 4)
        for (; i0 + 4 <= m; i0 += 4) {
            double sums[4][4];
            tile_sums(k, A + i0, m, B + static_cast<std::size_t>(k) * j0, 1, k, sums);
            for (int c = 0; c < 4; ++c) {
                double* out = C + static_cast<std::size_t>(m) * (j0 + c) + i0;
                for (int r = 0; r < 4; ++r) out[r] = sums[c][r];
            }
        }
    multiply_entries(m, k, A, B, C, i0, m, j0, j1);
}

}  // namespace

void multiply_tiled(int m, int n, int k, const double* A, const double* B, double* C,
                    bool threaded) {
    const bool parallel = threaded && static_cast<double>(m) * n * k > threads_worth_units;
    parallel_for((n + 3) / 4, 1, parallel,
                 [&](int group) { multiply_columns(m, n, k, A, B, C, 4 * group); });
}
