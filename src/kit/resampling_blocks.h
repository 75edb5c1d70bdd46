// Resampling by matrix products: the replicates' Gaussian multipliers are
// drawn in blocks of replicates (one standard normal per person and
// replicate, replicate by replicate, persons in order), and influence terms
// enter the replicates as one product per block.
#ifndef QUORVANE_KIT_RESAMPLING_BLOCKS_H
#define QUORVANE_KIT_RESAMPLING_BLOCKS_H

#include <cstddef>

// Replicates per block so that a block's working storage, per_replicate
// doubles for each replicate, stays near `budget` doubles (at least 1, at
// most `replicates`).
int replicates_per_block(std::size_t per_replicate, std::size_t budget, int replicates);

// norm_rand() for count replicates of n persons (or clusters), drawn in
// replicate order with the persons inside, and stored person by person:
// draws[r + count i], so that a person's multipliers over the block's
// replicates are contiguous.
void draw_multipliers_by_person(double* draws, int n, int count);

// outT (R x p, leading dimension R) += the R x m block G (leading dimension
// ldg: replicates down, persons across, as draw_multipliers_by_person lays
// them out) times C' for a p x m block C of influence terms (leading
// dimension p).  Each entry sums over the persons in order.  The
// replicates are formed eight at a time with their sums in registers while
// the persons go by: a multiply-add costs one load of a multiplier and no
// store, and each eight replicates' multipliers (a narrow column of G) stay
// in cache for all p rows.
void add_product_by_replicate(double* outT, int R, int p, const double* C, int m,
                              const double* G, int ldg);

// The products of several grid times in one sweep over the multipliers: for
// t < nt, block t of outT (R x p each, one after the other) += G_t C_t', C_t
// (leading dimension p) holding the terms of persons first[t] .. end-1 (the
// columns of G at those positions).  Each entry sums over its persons in
// the order add_product_by_replicate does, so the results are the same; the
// multipliers of eight replicates are read from cache for all nt grid times.
void add_products_by_replicate(double* outT, int R, int p, int nt, const double* const* C,
                               const int* first, int end, const double* G, int ldg);

// The same product with the replicates' outputs kept replicate by replicate:
// out[k + ldo r] += sum over u < m, in order, of C[k + ldc u] G[r + ldg col(u)]
// for k < p and r < R, where col(u) = cols[u] (persons picked from the
// block's multipliers), or u when cols is null.
void add_product_to_replicates(double* out, int ldo, int R, int p, const double* C, int ldc,
                               int m, const int* cols, const double* G, int ldg);

// A running maximum of a resampling statistic, raised only by a larger
// candidate: a NaN (a time left out of a test) never replaces it.
inline void raise_max(double& held, double candidate) {
    if (candidate > held) held = candidate;
}

#endif
