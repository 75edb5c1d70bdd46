// Expectation-maximisation for haplotype frequencies from several starts.
//
// Complete data: each person's pair and whether its two haplotypes are one
// draw (probability c_i) or two independent draws.  A listed pair (a, b),
// a != b, has probability f_a f_b (1 - c_i); a pair (a, a) has the two-draw
// part f_a^2 (1 - c_i) and the one-draw part f_a c_i.  The E-step spreads a
// person's weight over these parts in proportion to their probabilities; the
// M-step sets each frequency to its share of the expected draws.
#include <cmath>
#include <cstring>

#include "entries/genotype_entries.h"
#include "genotype/genotype.h"
#include "genotype/pair_blocks.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// The pair list in blocks (genotype/pair_blocks.h).  The persons of a block
// are visited in order and the blocks' sums added in block order, so the
// thread count never changes a result.
struct PairList {
    const int* pairs;
    const int* npairs;
    const double* weight;
    const double* inbreed;
    int n, nhap;
    PairBlocks blocks;
    bool parallel;  // enough pairs to share among threads
};

PairList pair_list(const int* pairs, const int* npairs, const double* weight,
                   const double* inbreed, int n, int nhap) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += static_cast<std::size_t>(npairs[i]);
    const PairBlocks B = pair_blocks(npairs, n, pairs_per_block(total, static_cast<std::size_t>(nhap)));
    return PairList{pairs, npairs, weight, inbreed, n, nhap, B,
                    4.0 * static_cast<double>(total) > threads_worth_units};
}

// Where a pass over the list puts its sums: each block's row of expected
// counts and its log-likelihood term, and for the pieces of a person the
// person's genotype probability.
struct BlockSums {
    double* rows;  // blocks.count x nhap
    double* loglik;
    double* piece_total;
};

std::size_t block_sums_doubles(const PairList& d) {
    return (static_cast<std::size_t>(d.nhap) + 2) * static_cast<std::size_t>(d.blocks.count);
}

// Block sums laid out in `at` (block_sums_doubles(d) of them).
BlockSums block_sums_at(const PairList& d, double* at) {
    const std::size_t rows = static_cast<std::size_t>(d.nhap) * static_cast<std::size_t>(d.blocks.count);
    return BlockSums{at, at + rows, at + rows + d.blocks.count};
}

double pair_probability(int a, int b, const double* f, double c) {
    return (a == b) ? f[a] * f[a] * (1.0 - c) + f[a] * c : f[a] * f[b] * (1.0 - c);
}

// The sum of the pair probabilities of pairs j0 .. j1-1 of one person.
double pairs_probability(const int* pairs, std::size_t j0, std::size_t j1, const double* f,
                         double c) {
    const int* pp = pairs + 2 * j0;
    double P = 0.0;
    for (std::size_t j = j0; j < j1; ++j, pp += 2) P += pair_probability(pp[0], pp[1], f, c);
    return P;
}

// The genotype probability of every person cut into pieces, at f, into
// piece_total of each of its pieces.
void piece_probabilities(const PairList& d, const BlockSums& S, const double* f) {
    piece_totals(d.blocks, S.piece_total, d.parallel, [&](int b, std::size_t j0, std::size_t j1) {
        return pairs_probability(d.pairs, j0, j1, f, d.inbreed[d.blocks.person_begin[b]]);
    });
}

// body(i, P, from, to) for the persons of block b, in order, with P the
// person's genotype probability at f and [from, to) the pairs of the
// person in the block (a piece: its part of them).
template <class Body>
void for_block_persons(const PairList& d, const BlockSums& S, int b, const double* f, Body&& body) {
    const PairBlocks& B = d.blocks;
    if (B.piece[b]) {
        body(B.person_begin[b], S.piece_total[b], B.pair_begin[b], B.pair_begin[b + 1]);
        return;
    }
    std::size_t j0 = B.pair_begin[b];
    for (int i = B.person_begin[b]; i < B.person_end[b]; ++i) {
        const std::size_t j1 = j0 + static_cast<std::size_t>(d.npairs[i]);
        body(i, pairs_probability(d.pairs, j0, j1, f, d.inbreed[i]), j0, j1);
        j0 = j1;
    }
}

// A person's term of the log-likelihood, counted by the first piece only.
double loglik_term(const PairList& d, int b, int i, double P) {
    if (d.blocks.piece[b] && !d.blocks.first_piece[b]) return 0.0;
    return (P > 0.0) ? d.weight[i] * std::log(P) : -INFINITY;
}

// The blocks' log-likelihood terms added in block order.
double block_loglik_sum(const PairList& d, const BlockSums& S) {
    double loglik = 0.0;
    for (int b = 0; b < d.blocks.count; ++b) loglik += S.loglik[b];
    return loglik;
}

// Adds each pair's expected haplotype counts, r times its probability split
// between its two haplotypes, into row, for pairs j0 .. j1-1 of a person of
// same-draw probability c.
void add_counts(const int* pairs, std::size_t j0, std::size_t j1, const double* f, double c,
                double r, double* row) {
    const int* pp = pairs + 2 * j0;
    for (std::size_t j = j0; j < j1; ++j, pp += 2) {
        const int a = pp[0], h = pp[1];
        if (a == h) {
            row[a] += r * (2.0 * f[a] * f[a] * (1.0 - c) + f[a] * c);
        } else {
            const double w = r * f[a] * f[h] * (1.0 - c);
            row[a] += w;
            row[h] += w;
        }
    }
}

// One E- and M-step from f: returns the log-likelihood at f and writes the
// updated frequencies into next.
double em_step(const PairList& d, const BlockSums& S, const double* f, double* next) {
    const std::size_t m = static_cast<std::size_t>(d.nhap);
    piece_probabilities(d, S, f);
    parallel_for(d.blocks.count, 1, d.parallel, [&](int b) {
        double* row = S.rows + m * static_cast<std::size_t>(b);
        std::memset(row, 0, sizeof(double) * m);
        double loglik = 0.0;
        for_block_persons(d, S, b, f, [&](int i, double P, std::size_t j0, std::size_t j1) {
            loglik += loglik_term(d, b, i, P);
            if (P > 0.0) add_counts(d.pairs, j0, j1, f, d.inbreed[i], d.weight[i] / P, row);
        });
        S.loglik[b] = loglik;
    });
    // each haplotype's count: the blocks' rows added in block order, slices
    // of haplotypes side by side
    const int slice = 512;
    const int slices = (d.nhap + slice - 1) / slice;
    parallel_for(slices, 1, d.parallel && d.blocks.count > 1, [&](int s) {
        const int k1 = (s + 1) * slice < d.nhap ? (s + 1) * slice : d.nhap;
        for (int k = s * slice; k < k1; ++k) {
            double sum = 0.0;
            for (int b = 0; b < d.blocks.count; ++b) sum += S.rows[m * static_cast<std::size_t>(b) + k];
            next[k] = sum;
        }
    });
    double total = 0.0;
    for (int k = 0; k < d.nhap; ++k) total += next[k];
    if (total > 0.0)
        for (int k = 0; k < d.nhap; ++k) next[k] /= total;
    return block_loglik_sum(d, S);
}

// The posterior weight of every listed pair at f into posterior (with
// `largest` the running maximum of it over calls); returns the
// log-likelihood at f.
double write_posterior(const PairList& d, const BlockSums& S, const double* f, double* posterior,
                       bool largest) {
    piece_probabilities(d, S, f);
    parallel_for(d.blocks.count, 1, d.parallel, [&](int b) {
        double loglik = 0.0;
        for_block_persons(d, S, b, f, [&](int i, double P, std::size_t j0, std::size_t j1) {
            loglik += loglik_term(d, b, i, P);
            const double c = d.inbreed[i];
            const int* pp = d.pairs + 2 * j0;
            for (std::size_t j = j0; j < j1; ++j, pp += 2) {
                const double w = (P > 0.0) ? pair_probability(pp[0], pp[1], f, c) / P : 0.0;
                posterior[j] = largest ? std::fmax(posterior[j], w) : w;
            }
        });
        S.loglik[b] = loglik;
    });
    return block_loglik_sum(d, S);
}

double max_change(const double* f, const double* g, int nhap) {
    double m = 0.0;
    for (int k = 0; k < nhap; ++k) m = std::fmax(m, std::fabs(f[k] - g[k]));
    return m;
}

// A run iterates from its start.  Plain EM creeps where pairs are ambiguous,
// so each cycle takes two EM steps, extrapolates along them (squared
// iterative extrapolation: f - 2a r + a^2 v with r, v the first and second
// differences and a = -|r|/|v|, halved towards a = -1 until every frequency
// stays positive) and takes one EM step from there.  The extrapolated point
// is kept only when its log-likelihood is not below that of the cycle's
// first EM step, so the log-likelihood never falls.  Convergence is judged
// on one plain EM step: the frequencies after it are the result, and they
// have settled when the log-likelihood at them is within tolloglik of the
// one before the step and no frequency moved by tolfreq.  When the
// iterations run out after a cycle's first step, that step's frequencies are
// the result, and the judgement waits for the log-likelihood at them, which
// the posterior pass after the run gives (judge_em); otherwise the cycle's
// second step gave it.  Iterations count the EM steps taken.
struct PendingJudgement {
    bool pending;
    double loglik_before, change;
};

// One start's run: its frequencies, its extrapolated point, steps taken and
// how it ended.  The point is the start's own: where a trial step length
// fails part way, the frequencies past the failing one are left from the
// start's earlier trials.
struct EmRun {
    double* f;
    double* g;
    int iterations;
    int converged;
    bool done;
    PendingJudgement end;
};

struct EmSettings {
    int maxiter;
    double tolloglik, tolfreq;
};

// One cycle of `run`, with `work` (2 nhap doubles) and the block sums S as
// scratch; sets run.done when the run has ended.
void em_cycle(const PairList& d, const BlockSums& S, EmRun& run, double* work, const EmSettings& e) {
    const int m = d.nhap;
    double* f = run.f;
    double* f1 = work;
    double* f2 = work + m;
    double* g = run.g;
    const double ll0 = em_step(d, S, f, f1);
    ++run.iterations;
    if (run.iterations >= e.maxiter) {
        run.end = PendingJudgement{true, ll0, max_change(f, f1, m)};
        run.done = true;
        for (int k = 0; k < m; ++k) f[k] = f1[k];
        return;
    }
    const double ll1 = em_step(d, S, f1, f2);
    ++run.iterations;
    const bool settled = std::fabs(ll1 - ll0) < e.tolloglik && max_change(f, f1, m) < e.tolfreq;
    if (settled || run.iterations >= e.maxiter) {
        run.converged = settled;
        run.done = true;
        for (int k = 0; k < m; ++k) f[k] = f1[k];
        return;
    }
    double rr = 0.0, vv = 0.0;
    for (int k = 0; k < m; ++k) {
        const double r = f1[k] - f[k], v = f2[k] - 2.0 * f1[k] + f[k];
        rr += r * r;
        vv += v * v;
    }
    double a = (vv > 0.0) ? -std::sqrt(rr / vv) : -1.0;
    if (a > -1.0) a = -1.0;
    bool feasible = false;
    while (!feasible) {
        feasible = true;
        for (int k = 0; k < m && feasible; ++k) {
            const double r = f1[k] - f[k], v = f2[k] - 2.0 * f1[k] + f[k];
            g[k] = f[k] - 2.0 * a * r + a * a * v;
            if (!(g[k] > 0.0) && f2[k] > 0.0) feasible = false;
            if (g[k] < 0.0) g[k] = 0.0;
        }
        if (a == -1.0) break;  // a = -1 gives f2 itself
        if (!feasible) {
            a = (a - 1.0) / 2.0;
            if (a > -1.01) a = -1.0;
        }
    }
    double total = 0.0;
    for (int k = 0; k < m; ++k) total += g[k];
    for (int k = 0; k < m; ++k) g[k] /= total;
    const double llg = em_step(d, S, g, f1);  // f1 now holds the step from g
    ++run.iterations;
    if (std::isfinite(llg) && llg >= ll1) {
        for (int k = 0; k < m; ++k) f[k] = f1[k];
    } else {
        for (int k = 0; k < m; ++k) f[k] = f2[k];
    }
}

// Whether a run that stopped on its iteration count had settled, from the
// log-likelihood at its frequencies.
void judge_em(const PendingJudgement& j, double loglik, double tolloglik, double tolfreq,
              int* converged) {
    if (j.pending)
        *converged = std::fabs(loglik - j.loglik_before) < tolloglik && j.change < tolfreq;
}

}  // namespace

void genoEM(int* pairs, int* npairs, int* nhap, int* npersons, double* weight,
            double* inbreed, int* nstarts, double* starts, int* maxiter, double* tolloglik,
            double* tolfreq, double* freq, double* loglik, double* startloglik,
            int* iterations, int* converged, double* posterior, double* maxposterior,
            double* startfreq) {
    check_pair_list(pairs, npairs, *npersons, *nhap);
    guarded_call([&] {
        const PairList d = pair_list(pairs, npairs, weight, inbreed, *npersons, *nhap);
        const EmSettings e{*maxiter, *tolloglik, *tolfreq};
        const std::size_t m = static_cast<std::size_t>(d.nhap);
        const int count = *nstarts;
        EmRun* runs = scratch<EmRun>(count > 0 ? count : 1);
        for (int s = 0; s < count; ++s) {
            runs[s].f = scratch<double>(m);
            runs[s].g = scratch<double>(m);
            for (std::size_t k = 0; k < m; ++k) runs[s].f[k] = starts[k + m * s];
        }
        // A list too short to share among threads shares its starts instead:
        // each thread runs a few cycles of a start on its own scratch, and
        // interrupts are checked between those rounds.  A start's numbers are
        // the same either way.
        const int threads = engine_threads();
        const bool by_start = !d.parallel && count > 1 && threads > 1 &&
                              4.0 * static_cast<double>(d.blocks.pairs) * count > threads_worth_units;
        const int slots = by_start ? threads : 1;
        const std::size_t stride = thread_stride(2 * m + block_sums_doubles(d));
        double* scratch_of = scratch<double>(stride * slots);
        auto work_of = [&](int slot) { return scratch_of + stride * slot; };
        auto sums_of = [&](int slot) { return block_sums_at(d, work_of(slot) + 2 * m); };
        if (by_start) {
            for (bool left = true; left;) {
                parallel_for(count, 1, true, [&](int s) {
                    const int slot = thread_slot();
                    for (int c = 0; c < 8 && !runs[s].done; ++c)
                        em_cycle(d, sums_of(slot), runs[s], work_of(slot), e);
                });
                R_CheckUserInterrupt();
                left = false;
                for (int s = 0; s < count; ++s) left = left || !runs[s].done;
            }
        }
        const BlockSums S = sums_of(0);
        int best = -1;
        for (int s = 0; s < count; ++s) {
            EmRun& run = runs[s];
            while (!run.done) {
                R_CheckUserInterrupt();
                em_cycle(d, S, run, work_of(0), e);
            }
            iterations[s] = run.iterations;
            converged[s] = run.converged;
            startloglik[s] = write_posterior(d, S, run.f, maxposterior, s > 0);
            judge_em(run.end, startloglik[s], e.tolloglik, e.tolfreq, converged + s);
            for (std::size_t k = 0; k < m; ++k) startfreq[k + m * s] = run.f[k];
            if (best < 0 || startloglik[s] > startloglik[best]) {
                best = s;
                for (std::size_t k = 0; k < m; ++k) freq[k] = run.f[k];
            }
        }
        *loglik = (best >= 0) ? startloglik[best] : -INFINITY;
        // from one start the running maximum is the posterior at the best
        if (count == 1)
            std::memcpy(posterior, maxposterior, sizeof(double) * d.blocks.pairs);
        else
            write_posterior(d, S, freq, posterior, false);
    });
}
