#include "kit/factor_sums.h"

#include <algorithm>
#include <cstddef>

#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// C's tiles are tile x tile entries, summed in registers.
const int tile = 4;

// Tile (m0, k0) of C: the sums over the held columns of left[m, l]
// right[k, l], then added to C where the tile lies within its n rows and
// columns.  The sixteen sums are named so that they stay in registers.
void add_tile(const FactorSums& s, int m0, int k0, double* C) {
    double s00 = 0, s10 = 0, s20 = 0, s30 = 0, s01 = 0, s11 = 0, s21 = 0, s31 = 0;
    double s02 = 0, s12 = 0, s22 = 0, s32 = 0, s03 = 0, s13 = 0, s23 = 0, s33 = 0;
    const std::size_t ld = s.ld;
    const double* a = s.left + m0;
    const double* b = s.right + k0;
    for (int l = 0; l < s.used; ++l, a += ld, b += ld) {
        const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
        s00 += a0 * b0; s10 += a1 * b0; s20 += a2 * b0; s30 += a3 * b0;
        s01 += a0 * b1; s11 += a1 * b1; s21 += a2 * b1; s31 += a3 * b1;
        s02 += a0 * b2; s12 += a1 * b2; s22 += a2 * b2; s32 += a3 * b2;
        s03 += a0 * b3; s13 += a1 * b3; s23 += a2 * b3; s33 += a3 * b3;
    }
    const double sum[tile][tile] = {{s00, s10, s20, s30}, {s01, s11, s21, s31},
                                    {s02, s12, s22, s32}, {s03, s13, s23, s33}};
    const int rows = std::min(tile, s.rows - m0), columns = std::min(tile, s.rows - k0);
    for (int j = 0; j < columns; ++j) {
        double* c = C + static_cast<std::size_t>(s.rows) * (k0 + j) + m0;
        for (int i = 0; i < rows; ++i) c[i] += sum[j][i];
    }
}

}  // namespace

FactorSums new_factor_sums(int rows, int capacity) {
    const int ld = (rows + tile - 1) / tile * tile;
    FactorSums s{rows, ld, capacity, 0, nullptr, nullptr};
    const std::size_t doubles = static_cast<std::size_t>(ld) * capacity;
    s.left = scratch<double>(doubles);
    s.right = scratch<double>(doubles);
    return s;
}

int hold_columns(FactorSums& s, int columns, double* C, bool threaded) {
    if (s.used + columns > s.capacity) add_held_columns(s, C, threaded);
    const int first = s.used;
    s.used += columns;
    return first;
}

void add_held_columns(FactorSums& s, double* C, bool threaded) {
    const int n = s.rows;
    if (s.used > 0 && n > 0) {
        const int tiles = s.ld / tile;
        const bool parallel =
            threaded && static_cast<double>(n) * n * s.used > threads_worth_units;
        parallel_for(tiles, 1, parallel, [&](int t) {
            for (int m0 = 0; m0 < n; m0 += tile) add_tile(s, m0, t * tile, C);
        });
    }
    s.used = 0;
}
