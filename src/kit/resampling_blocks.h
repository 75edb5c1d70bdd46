// Resampling by matrix products: the replicates' Gaussian multipliers are
// drawn in blocks of replicates (one standard normal per person and
// replicate, replicate by replicate, persons in order), and influence terms
// enter the replicates as one BLAS product per block.
#ifndef QUORVANE_KIT_RESAMPLING_BLOCKS_H
#define QUORVANE_KIT_RESAMPLING_BLOCKS_H

#include <cstddef>

// Replicates per block so that a block's working storage, per_replicate
// doubles for each replicate, stays near `budget` doubles (at least 1, at
// most `replicates`).
int replicates_per_block(std::size_t per_replicate, std::size_t budget, int replicates);

// draws[i + n r] for r < count: norm_rand() in replicate order, persons inside.
void draw_multipliers(double* draws, int n, int count);

// The same draws stored person by person: draws[r + count i], so that a
// person's multipliers over the block's replicates are contiguous.
void draw_multipliers_by_person(double* draws, int n, int count);

// out (p x R, leading dimension p) += C (p x m, leading dimension p) times
// the m x R block of G starting at G (leading dimension ldg).
void add_product(double* out, int p, int R, const double* C, int m, const double* G, int ldg);

#endif
