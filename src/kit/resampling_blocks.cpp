#define USE_FC_LEN_T
#include "kit/resampling_blocks.h"

#include <R_ext/BLAS.h>
#include <algorithm>

#include "toolkit/host.h"

int replicates_per_block(std::size_t per_replicate, std::size_t budget, int replicates) {
    const std::size_t fit = per_replicate > 0 ? budget / per_replicate : budget;
    return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(fit, replicates)));
}

void draw_multipliers(double* draws, int n, int count) {
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < n; ++i) draws[i + static_cast<std::size_t>(n) * r] = norm_rand();
}

void draw_multipliers_by_person(double* draws, int n, int count) {
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < n; ++i) draws[r + static_cast<std::size_t>(count) * i] = norm_rand();
}

void add_product(double* out, int p, int R, const double* C, int m, const double* G, int ldg) {
    if (p == 0 || R == 0 || m == 0) return;
    const double one = 1.0;
    int ldc = p, ldb = ldg;
    F77_CALL(dgemm)("n", "n", &p, &R, &m, &one, C, &ldc, G, &ldb, &one, out, &ldc FCONE FCONE);
}
