#include "kit/resampling_blocks.h"

#include <algorithm>

#include "toolkit/host.h"

int replicates_per_block(std::size_t per_replicate, std::size_t budget, int replicates) {
    const std::size_t fit = per_replicate > 0 ? budget / per_replicate : budget;
    return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(fit, replicates)));
}

void draw_multipliers_by_person(double* draws, int n, int count) {
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < n; ++i) draws[r + static_cast<std::size_t>(count) * i] = norm_rand();
}

void add_product_by_replicate(double* outT, int R, int p, const double* C, int m,
                              const double* G, int ldg) {
    for (int q = 0; q < m; ++q) {
        const double* __restrict g = G + static_cast<std::size_t>(ldg) * q;
        for (int k = 0; k < p; ++k) {
            const double c = C[k + static_cast<std::size_t>(p) * q];
            if (c == 0.0) continue;
            double* __restrict out = outT + static_cast<std::size_t>(R) * k;
            for (int r = 0; r < R; ++r) out[r] += c * g[r];
        }
    }
}
