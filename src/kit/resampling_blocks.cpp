#include "kit/resampling_blocks.h"

#include <algorithm>

#include "toolkit/host.h"
#include "toolkit/threads.h"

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
    // Replicates in bands of a fixed width, a band per task: each entry still
    // sums over the persons in order, whatever the number of threads.
    constexpr int band = 64;
    const int bands = (R + band - 1) / band;
    const bool worth_threads = static_cast<double>(R) * p * m > 1e5;
    parallel_for(bands, 1, worth_threads, [&](int b) {
        const int r0 = b * band, r1 = std::min(R, r0 + band);
        for (int q = 0; q < m; ++q) {
            const double* __restrict g = G + static_cast<std::size_t>(ldg) * q;
            for (int k = 0; k < p; ++k) {
                const double c = C[k + static_cast<std::size_t>(p) * q];
                if (c == 0.0) continue;
                double* __restrict out = outT + static_cast<std::size_t>(R) * k;
                for (int r = r0; r < r1; ++r) out[r] += c * g[r];
            }
        }
    });
}
