#include "genotype/pair_blocks.h"

#include "toolkit/call_storage.h"

std::size_t pairs_per_block(std::size_t pairs, std::size_t row_doubles) {
    const std::size_t budget = std::size_t(1) << 22;
    std::size_t per_block = 8192;
    if (per_block < 4 * row_doubles) per_block = 4 * row_doubles;
    const std::size_t most_blocks = budget / (row_doubles > 0 ? row_doubles : 1);
    if (most_blocks > 0 && pairs / most_blocks + 1 > per_block) per_block = pairs / most_blocks + 1;
    return per_block;
}

PairBlocks pair_blocks(const int* npairs, int npersons, std::size_t per_block) {
    // A run of whole persons closes before the person that would take it past
    // per_block; a person above per_block is cut into pieces of it.  One walk
    // counts the blocks, a second one fills them in.
    PairBlocks B{};
    auto walk = [&](bool fill) {
        int b = 0;
        std::size_t at = 0;  // pairs before person i
        std::size_t run_start = 0;  // pairs before the run being formed
        bool running = false;
        for (int i = 0; i < npersons; ++i) {
            const std::size_t m = static_cast<std::size_t>(npairs[i]);
            if (m > per_block) {
                if (running) ++b;
                running = false;
                for (std::size_t from = 0; from < m; from += per_block, ++b) {
                    if (!fill) continue;
                    ++B.pieces;
                    B.person_begin[b] = i;
                    B.person_end[b] = i + 1;
                    B.pair_begin[b] = at + from;
                    B.piece[b] = true;
                    B.first_piece[b] = from == 0;
                }
            } else {
                if (running && at + m - run_start > per_block) {
                    ++b;
                    running = false;
                }
                if (!running) {
                    run_start = at;
                    running = true;
                    if (fill) {
                        B.person_begin[b] = i;
                        B.pair_begin[b] = at;
                    }
                }
                if (fill) B.person_end[b] = i + 1;
            }
            at += m;
        }
        if (running) ++b;
        B.pairs = at;
        return b;
    };
    B.count = walk(false);
    if (B.count == 0) B.count = 1;  // no persons: one empty block
    B.person_begin = scratch<int>(B.count);
    B.person_end = scratch<int>(B.count);
    B.pair_begin = scratch<std::size_t>(static_cast<std::size_t>(B.count) + 1);
    B.piece = scratch<bool>(B.count);
    B.first_piece = scratch<bool>(B.count);
    walk(true);
    B.pair_begin[B.count] = B.pairs;
    return B;
}
