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

// Where a product's persons and outputs lie.
struct ProductLayout {
    std::size_t out_r, out_k;  // output (k, r) at out[out_k k + out_r r]
    std::size_t ldc;           // person u's terms at C + ldc u
    std::size_t ldg;           // person u's multipliers at G + ldg col(u)
    const int* cols;           // col(u) = cols[u], or u when null
};

// out[j] += sum over persons u = 0 .. m-1, in order, of c[ldc u] column(u)[j]
// for the w <= lanes replicates j (out[j] at out + stride j).
template <class Column>
void add_lanes(double* out, std::size_t stride, int w, const double* c, std::size_t ldc, int m,
               Column column) {
    double acc[lanes] = {};
    for (int j = 0; j < w; ++j) acc[j] = out[stride * j];
    if (w == lanes) {
        // eight named sums, so that they stay in registers (written back
        // side by side, which lets the compiler pair them in vector registers)
        double a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3], a4 = acc[4], a5 = acc[5],
               a6 = acc[6], a7 = acc[7];
        for (int u = 0; u < m; ++u) {
            const double cu = c[ldc * u];
            const double* gu = column(u);
            a0 += cu * gu[0];
            a1 += cu * gu[1];
            a2 += cu * gu[2];
            a3 += cu * gu[3];
            a4 += cu * gu[4];
            a5 += cu * gu[5];
            a6 += cu * gu[6];
            a7 += cu * gu[7];
        }
        acc[0] = a0; acc[1] = a1; acc[2] = a2; acc[3] = a3;
        acc[4] = a4; acc[5] = a5; acc[6] = a6; acc[7] = a7;
        for (int j = 0; j < lanes; ++j) out[stride * j] = acc[j];
        return;
    }
    for (int u = 0; u < m; ++u) {
        const double cu = c[ldc * u];
        const double* gu = column(u);
        for (int j = 0; j < w; ++j) acc[j] += cu * gu[j];
    }
    for (int j = 0; j < w; ++j) out[stride * j] = acc[j];
}

// For t < nt: output block t (at out + out_blocks t) += the products of the
// terms C[t] of persons first[t] .. end-1 with their multipliers, in bands of
// replicates side by side (each entry sums over its persons in order).
void add_products(double* out, std::size_t out_blocks, int R, int p, int nt,
                  const double* const* C, const int* first, int end, const double* G,
                  const ProductLayout& at) {
    const int bands = (R + task_band - 1) / task_band;
    double work = 0.0;
    for (int t = 0; t < nt; ++t) work += static_cast<double>(R) * p * (end - first[t]);
    parallel_for(bands, 1, work > threads_worth_units, [&](int b) {
        const int r1 = std::min(R, (b + 1) * task_band);
        for (int r = b * task_band; r < r1; r += lanes) {
            const int w = std::min(lanes, r1 - r);
            for (int t = 0; t < nt; ++t) {
                double* outt = out + out_blocks * t + at.out_r * r;
                // with a column list the multipliers of person u are at cols[u]
                const int m = end - first[t];
                const double* Gt = G + r;
                const int* cols = at.cols ? at.cols + first[t] : nullptr;
                for (int k = 0; k < p; ++k) {
                    double* o = outt + at.out_k * k;
                    if (cols)
                        add_lanes(o, at.out_r, w, C[t] + k, at.ldc, m,
                                  [&](int u) { return Gt + at.ldg * cols[u]; });
                    else
                        add_lanes(o, at.out_r, w, C[t] + k, at.ldc, m,
                                  [&](int u) { return Gt + at.ldg * (first[t] + u); });
                }
            }
        }
    });
}

}  // namespace

void add_product_by_replicate(double* outT, int R, int p, const double* C, int m,
                              const double* G, int ldg) {
    const int first = 0;
    add_products_by_replicate(outT, R, p, 1, &C, &first, m, G, ldg);
}

void add_products_by_replicate(double* outT, int R, int p, int nt, const double* const* C,
                               const int* first, int end, const double* G, int ldg) {
    const ProductLayout at{1, static_cast<std::size_t>(R), static_cast<std::size_t>(p),
                           static_cast<std::size_t>(ldg), nullptr};
    add_products(outT, static_cast<std::size_t>(R) * p, R, p, nt, C, first, end, G, at);
}

void add_product_to_replicates(double* out, int ldo, int R, int p, const double* C, int ldc,
                               int m, const int* cols, const double* G, int ldg) {
    const ProductLayout at{static_cast<std::size_t>(ldo), 1, static_cast<std::size_t>(ldc),
                           static_cast<std::size_t>(ldg), cols};
    const int first = 0;
    add_products(out, 0, R, p, 1, &C, &first, m, G, at);
}
