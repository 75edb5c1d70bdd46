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

namespace {

// Replicates per task when a product is split among threads, and per
// accumulator: a task's replicates are formed `lanes` at a time, their sums
// held in registers while the persons go by, so that each multiply-add costs
// one load of a multiplier and no store.
constexpr int task_band = 64;
constexpr int lanes = 8;

// out[j] += sum over persons u = 0 .. m-1, in order, of c[p u] g[ldg u + j]
// for the w <= lanes replicates j.
void add_lanes(double* out, int w, const double* c, int p, int m, const double* g,
               std::size_t ldg) {
    if (w == lanes) {
        // eight named sums, so that they stay in registers
        double a0 = out[0], a1 = out[1], a2 = out[2], a3 = out[3], a4 = out[4], a5 = out[5],
               a6 = out[6], a7 = out[7];
        for (int u = 0; u < m; ++u) {
            const double cu = c[static_cast<std::size_t>(p) * u];
            const double* gu = g + ldg * u;
            a0 += cu * gu[0];
            a1 += cu * gu[1];
            a2 += cu * gu[2];
            a3 += cu * gu[3];
            a4 += cu * gu[4];
            a5 += cu * gu[5];
            a6 += cu * gu[6];
            a7 += cu * gu[7];
        }
        out[0] = a0; out[1] = a1; out[2] = a2; out[3] = a3;
        out[4] = a4; out[5] = a5; out[6] = a6; out[7] = a7;
        return;
    }
    double acc[lanes] = {};
    for (int j = 0; j < w; ++j) acc[j] = out[j];
    for (int u = 0; u < m; ++u) {
        const double cu = c[static_cast<std::size_t>(p) * u];
        const double* gu = g + ldg * u;
        for (int j = 0; j < w; ++j) acc[j] += cu * gu[j];
    }
    for (int j = 0; j < w; ++j) out[j] = acc[j];
}

}  // namespace

void add_product_by_replicate(double* outT, int R, int p, const double* C, int m,
                              const double* G, int ldg) {
    const int first = 0;
    add_products_by_replicate(outT, R, p, 1, &C, &first, m, G, ldg);
}

void add_products_by_replicate(double* outT, int R, int p, int nt, const double* const* C,
                               const int* first, int end, const double* G, int ldg) {
    const int bands = (R + task_band - 1) / task_band;
    double work = 0.0;
    for (int t = 0; t < nt; ++t) work += static_cast<double>(R) * p * (end - first[t]);
    const std::size_t ld = static_cast<std::size_t>(ldg);
    parallel_for(bands, 1, work > threads_worth_units, [&](int b) {
        const int r1 = std::min(R, (b + 1) * task_band);
        for (int r = b * task_band; r < r1; r += lanes) {
            const int w = std::min(lanes, r1 - r);
            for (int t = 0; t < nt; ++t) {
                double* outt = outT + static_cast<std::size_t>(R) * p * t + r;
                for (int k = 0; k < p; ++k)
                    add_lanes(outt + static_cast<std::size_t>(R) * k, w, C[t] + k, p,
                              end - first[t], G + ld * first[t] + r, ld);
            }
        }
    });
}
