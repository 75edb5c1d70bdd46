#include "kit/factor_sums.h"

#include <algorithm>
#include <cstddef>

#include "toolkit/call_storage.h"
#include "toolkit/threads.h"
#include "toolkit/tile_product.h"

namespace {

// C's tiles are tile x tile entries, summed in registers.
const int tile = 4;

// Tile (m0, k0) of C: the sums over the held columns of left[m, l]
// right[k, l], then added to C where the tile lies within its n rows and
// columns.
void add_tile(const FactorSums& s, int m0, int k0, double* C) {
    double sum[tile][tile];
    const std::size_t ld = s.ld;
    tile_sums(s.used, s.left + m0, ld, s.right + k0, ld, 1, sum);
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
