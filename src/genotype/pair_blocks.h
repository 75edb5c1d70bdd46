// Blocks of a pair list, for the per-person loops that run on threads.
//
// The listed pairs are cut into blocks of about the same number of pairs,
// with boundaries that depend on the list alone, never on the number of
// threads.  A block holds whole persons, or one piece of a person with more
// pairs than a block (a genotype untyped at a locus of many alleles can list
// millions).  A loop that gathers sums gives each block its own row of sums
// and adds the rows in block order, so that 1 and k threads give the same
// bits; a list of one block gives the sums of one plain pass over persons.
#ifndef QUORVANE_GENOTYPE_PAIR_BLOCKS_H
#define QUORVANE_GENOTYPE_PAIR_BLOCKS_H

#include <cstddef>

#include "toolkit/threads.h"

struct PairBlocks {
    int count;
    // block b: persons person_begin[b] .. person_end[b]-1 and its pairs
    // pair_begin[b] .. pair_begin[b+1]-1 (pairs counted, not their numbers)
    int* person_begin;
    int* person_end;
    std::size_t* pair_begin;
    // a block that is a piece of one person's pairs, and whether it is the
    // first piece of that person
    bool* piece;
    bool* first_piece;
    int pieces;         // blocks that are pieces
    std::size_t pairs;  // pairs in all
};

// Pairs per block for sums of `row_doubles` doubles per block: at least 8192
// and four rows' worth, so that adding the blocks' rows costs less than the
// pairs themselves, and few enough blocks that their rows stay within 2^22
// doubles (32 MB).
std::size_t pairs_per_block(std::size_t pairs, std::size_t row_doubles);

// The blocks of the list `npairs` (npersons counts), from the call's ledger.
PairBlocks pair_blocks(const int* npairs, int npersons, std::size_t per_block);

// For each piece block b, the sum over its person's pairs, from the
// pieces' own sums range_sum(b, j0, j1) over their pairs j0 .. j1-1 (pair
// indices in the whole list), formed side by side when `parallel` and added
// in block order; written into total[b] of every piece of the person.
// total[b] of other blocks is left as it is.
template <class RangeSum>
void piece_totals(const PairBlocks& B, double* total, bool parallel, RangeSum&& range_sum) {
    if (B.pieces == 0) return;
    parallel_for(B.count, 1, parallel, [&](int b) {
        if (B.piece[b]) total[b] = range_sum(b, B.pair_begin[b], B.pair_begin[b + 1]);
    });
    for (int b = 0; b < B.count;) {
        if (!B.piece[b]) {
            ++b;
            continue;
        }
        int e = b + 1;
        while (e < B.count && B.piece[e] && !B.first_piece[e]) ++e;
        double s = 0.0;
        for (int k = b; k < e; ++k) s += total[k];
        for (int k = b; k < e; ++k) total[k] = s;
        b = e;
    }
}

#endif
