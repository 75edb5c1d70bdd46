// Supremum tests of A(t) and the score process, observed and under Gaussian
// multipliers of the persons' iid terms.
//
// A replicate's processes are linear in its multipliers g_i, so they follow
// from the multiplied increments instead of the persons' whole terms:
//   w*(l) = Ginv_l sum_i g_i Xtil_i(l) c_i(l),  r*(l) = Phi_l' r*(l-1) + w*(l),
//   A*(l) = Phi_l' (r*(l-1) + w*(l)) + dA/dtheta(l) theta*,  theta* = sum_i g_i theta_i,
//   S*(l) = sum_{k<=l} sum_i g_i v_i(k) c_i(k) - Icum_l theta*  (beta rows).
// Plain persons enter the risk-set parts through reverse cumulative sums of
// g_i e x x' and g_i e z~ x'; general persons through one matrix product
// per grid time with the block of their multipliers.  Replicates run in
// blocks whose storage stays near a fixed budget; within a block the
// multipliers are kept replicate-major (gT), so that a person's multipliers
// lie together.  Only beta's rows of S* are formed: the tests
// use no other.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/cumulative_tests.h"
#include "kit/resampling_blocks.h"
#include "kit/score_scale.h"
#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// Replicates are drawn in blocks whose arrays hold at most this many doubles
// (16 MB each), so memory stays bounded whatever nsim is.  Every block sweeps
// the grid once more and recomputes the terms of the persons with several
// pairs, so the blocks are as large as that bound allows: 500 replicates of
// a cohort of a few thousand persons and grid times fit in one.
constexpr std::size_t block_budget = std::size_t(1) << 21;

struct ReplicateBlock {
    int R;             // replicates in the block
    int srows;         // rows of S* formed: pz when beta is estimated, else 0
    int px, np;
    double* gT;        // R x n multipliers, replicate-major (drawn person by person)
    double* ggT;       // R x ngen: those of the general persons
    double* theta;     // np x R
    double* WT;        // R x max(px, np): a product with the replicates down
    double* W;         // T blocks px x R: w*(l), then A*(l)
    double* S;         // T blocks srows x R: the score increments, then S*(l)
    // Sums over the plain persons at risk, feature by feature with the
    // replicates inside (R each): e x x' (px^2 features), then e z~ x' (srows
    // px); `features` holds those of the persons that join at a grid time.
    double* YZ;
    double* features;
    // The general persons' terms, (px + srows) x ngen at each of `chunk` grid
    // times, whose products with the multipliers are formed together once
    // the chunk is full: the grid times, the first general person at risk
    // at each, and the products (R x (px + srows) each)
    double* C;
    int chunk;
    int *chunk_l, *chunk_first;
    const double** chunk_C;
    double* WTs;
    double *carry, *run, *tmp;
    double* thread_tmp;  // np per thread
};

// The plain persons from..to-1 join the risk sets: their features e x x'
// and e z~ x', times their multipliers, into the running sums (a general
// person among them adds nothing).
void add_plain_persons(SimpleFit& f, ReplicateBlock& b, int from, int to) {
    const int px = f.size.px, px2 = px * px, nf = px2 + b.srows * px;
    double* zt = f.pass.vnp.entries;
    for (int i = from; i < to; ++i) {
        double* feat = b.features + static_cast<std::size_t>(nf) * (i - from);
        if (f.design.general[i]) {
            std::fill(feat, feat + nf, 0.0);
            continue;
        }
        const double* x = row_x(f, i);
        const double e = f.design.elin[f.design.firstrow[i]];
        plain_zstar(f, i, zt);
        for (int c = 0; c < px; ++c) {
            for (int a = 0; a < px; ++a) feat[a + px * c] = e * x[a] * x[c];
            for (int q = 0; q < b.srows; ++q) feat[px2 + q + b.srows * c] = e * zt[q] * x[c];
        }
    }
    add_product_by_replicate(b.YZ, b.R, nf, b.features, to - from,
                             b.gT + static_cast<std::size_t>(b.R) * from, b.R);
    meter_tick(static_cast<double>(b.R) * nf * (to - from));
}

// For the n grid times of the chunk: W(l) (px per replicate) and the beta
// rows of S(l) += the general persons' terms times their multipliers, all
// in one sweep over the multipliers; then w*(l) = Ginv_l W(l).
void flush_general_products(const SimpleFit& f, ReplicateBlock& b, int n) {
    const int px = b.px, pc = px + b.srows, R = b.R;
    std::memset(b.WTs, 0, sizeof(double) * n * R * pc);
    add_products_by_replicate(b.WTs, R, pc, n, b.chunk_C, b.chunk_first, f.design.ngen, b.ggT, R);
    for (int t = 0; t < n; ++t) {
        const int l = b.chunk_l[t];
        double* W = b.W + static_cast<std::size_t>(l) * px * R;
        double* S = b.S + static_cast<std::size_t>(l) * b.srows * R;
        const double* WT = b.WTs + static_cast<std::size_t>(t) * R * pc;
        const int m = f.design.ngen - b.chunk_first[t];
        if (m > 0)
            for (int r = 0; r < R; ++r) {
                for (int k = 0; k < px; ++k)
                    W[k + static_cast<std::size_t>(px) * r] += WT[r + static_cast<std::size_t>(R) * k];
                for (int k = 0; k < b.srows; ++k)
                    S[k + static_cast<std::size_t>(b.srows) * r] +=
                        WT[r + static_cast<std::size_t>(R) * (px + k)];
            }
        meter_tick(static_cast<double>(m) * pc * R);
        // w* = Ginv (...)
        const double* Gi = f.last.ginvs + static_cast<std::size_t>(l) * px * px;
        for (int r = 0; r < R; ++r) {
            double* Wr = W + static_cast<std::size_t>(px) * r;
            for (int c = 0; c < px; ++c) {
                double sum = 0.0;
                for (int k = 0; k < px; ++k) sum += Gi[c + px * k] * Wr[k];
                b.tmp[c] = sum;
            }
            for (int c = 0; c < px; ++c) Wr[c] = b.tmp[c];
        }
    }
}

// theta* (np x R) = sum over all n persons of g_i theta_i.
void multiplied_theta(ReplicateBlock& b, const double* thetai, int n, int np) {
    std::memset(b.WT, 0, sizeof(double) * b.R * np);
    add_product_by_replicate(b.WT, b.R, np, thetai, n, b.gT, b.R);
    for (int r = 0; r < b.R; ++r)
        for (int k = 0; k < np; ++k) b.theta[k + static_cast<std::size_t>(np) * r] =
            b.WT[r + static_cast<std::size_t>(b.R) * k];
}

// The multiplied increments w*(l) and the score increments at every grid
// time, in one backward sweep.
void multiplied_increments(SimpleFit& f, ReplicateBlock& b) {
    const int T = f.size.T, px = f.size.px, np = f.size.np, px2 = px * px, n = f.size.n;
    const EventGrid& g = f.grid;
    const int nf = px2 + b.srows * px;
    std::memset(b.YZ, 0, sizeof(double) * nf * b.R);
    double* v = f.pass.vnp.entries;
    int next = n, pending = 0;
    const int pc = px + b.srows;
    for (int l = T - 1; l >= 1; --l) {
        if (next > g.first[l]) add_plain_persons(f, b, g.first[l], next);
        next = g.first[l];
        const double* dA = f.last.dAs + static_cast<std::size_t>(l) * px;
        const double* Mv = f.var.vmap + static_cast<std::size_t>(l) * np * px;
        double* W = b.W + static_cast<std::size_t>(l) * px * b.R;
        double* S = b.S + static_cast<std::size_t>(l) * b.srows * b.R;
        // compensators of the plain persons: -(sum g e x x') dA, and
        // -(sum g e z~ x') dA + Mv (sum g e x x') dA
        const std::size_t R = b.R;
        const double* Y = b.YZ;
        const double* Z = b.YZ + R * px2;
        for (std::size_t r = 0; r < R; ++r) {
            double* Wr = W + px * r;
            double* Sr = S + b.srows * r;
            for (int c = 0; c < px; ++c) {
                double sum = 0.0;
                for (int k = 0; k < px; ++k) sum += Y[r + R * (c + px * k)] * dA[k];
                Wr[c] = sum;
            }
            for (int q = 0; q < b.srows; ++q) {
                double sum = 0.0;
                for (int c = 0; c < px; ++c)
                    sum += Mv[q + np * c] * Wr[c] - Z[r + R * (q + b.srows * c)] * dA[c];
                Sr[q] = sum;
            }
            for (int c = 0; c < px; ++c) Wr[c] = -Wr[c];
        }
        // events of the plain persons: g x and g (z~ - Mv x)
        for (int e = g.event_start[l]; e < g.event_start[l + 1]; ++e) {
            const int j = g.event_person[e];
            if (f.design.general[j]) continue;
            const double* x = row_x(f, j);
            plain_zstar(f, j, v);
            mat_vec(Mv, np, px, x, b.tmp);
            for (int r = 0; r < b.R; ++r) {
                const double gj = b.gT[r + static_cast<std::size_t>(b.R) * j];
                for (int c = 0; c < px; ++c) W[c + static_cast<std::size_t>(px) * r] += gj * x[c];
                for (int q = 0; q < b.srows; ++q)
                    S[q + static_cast<std::size_t>(b.srows) * r] += gj * (v[q] - b.tmp[q]);
            }
        }
        // general persons at risk: Xtil c and v c, c = dN - dlam, into the
        // chunk, whose products with the multipliers are formed together
        // (side by side: each person fills its own column of C)
        const int* from = std::lower_bound(f.design.gen, f.design.gen + f.design.ngen, g.first[l]);
        const int m = static_cast<int>(f.design.gen + f.design.ngen - from), pos = f.design.ngen - m;
        for (int c = 0; c < px; ++c) f.pass.Aprev[c] = f.a->est[(l - 1) + T * (c + 1)];
        double* Cl = b.C + static_cast<std::size_t>(pc) * f.design.ngen * pending;
        parallel_for(m, 8, f.threads > 1, [&](int q) {
            const int i = from[q], slot = thread_slot();
            PersonSummary& t = thread_summary(f, slot);
            double* tmp = b.thread_tmp + slot * thread_stride(np);
            person_summary(f, t, i, l, f.pass.Aprev, nullptr);
            double dlam = 0.0;
            for (int c = 0; c < px; ++c) dlam += t.Xbar[c] * dA[c];
            const double c = events_at(g, i, l) - dlam;
            double* Cq = Cl + static_cast<std::size_t>(pc) * q;
            for (int k = 0; k < px; ++k) Cq[k] = t.Xtil[k] * c;
            if (b.srows > 0) {
                mat_vec(Mv, np, px, t.Xtil, tmp);
                for (int k = 0; k < b.srows; ++k) Cq[px + k] = (t.Zstar[k] - tmp[k]) * c;
            }
        });
        double units = 0.0;
        for (int q = 0; q < m; ++q) units += static_cast<double>(f.design.nrows[from[q]]) * (px + np) * (px + np);
        meter_tick(units);
        b.chunk_l[pending] = l;
        b.chunk_first[pending] = pos;
        b.chunk_C[pending] = Cl;
        if (++pending == b.chunk || l == 1) {
            flush_general_products(f, b, pending);
            pending = 0;
        }
    }
}

// A*(l) and S*(l) from the increments, forward over the grid, in place.
void multiplied_processes(SimpleFit& f, ReplicateBlock& b) {
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    std::memset(b.carry, 0, sizeof(double) * px * b.R);
    std::memset(b.run, 0, sizeof(double) * np * b.R);
    for (int l = 1; l < T; ++l) {
        const double* P = f.last.pmat + static_cast<std::size_t>(l) * px * px;
        const double* Dth = f.last.dadtheta + static_cast<std::size_t>(l) * px * np;
        // beta's rows of the running information (the tests use S* of beta only)
        const int rows = f.last.Icum_rows;
        const double* Dc = f.last.Icum + static_cast<std::size_t>(l) * rows * np;
        for (int r = 0; r < b.R; ++r) {
            double* Wr = b.W + (static_cast<std::size_t>(l) * b.R + r) * px;
            double* cr = b.carry + static_cast<std::size_t>(px) * r;
            const double* th = b.theta + static_cast<std::size_t>(np) * r;
            // A* = Phi' (r* + w*), r* = Phi' r* + w*
            for (int c = 0; c < px; ++c) {
                double a = 0.0, kept = 0.0;
                if (f.size.baseline_martingale)
                    for (int q = 0; q < px; ++q) {
                        const double phi = (q == c ? 1.0 : 0.0) - P[q + px * c];
                        a += phi * (cr[q] + Wr[q]);
                        kept += phi * cr[q];
                    }
                b.tmp[c] = a;
                b.tmp[px + c] = kept;
            }
            for (int c = 0; c < px; ++c) {
                cr[c] = b.tmp[px + c] + Wr[c];
                double a = b.tmp[c];
                if (!f.size.bothfixed)
                    for (int q = 0; q < np; ++q) a += Dth[c + px * q] * th[q];
                Wr[c] = a;
            }
            if (!f.size.betaest) continue;
            double* Sr = b.S + (static_cast<std::size_t>(l) * b.R + r) * b.srows;
            double* rr = b.run + static_cast<std::size_t>(np) * r;
            for (int q = 0; q < f.size.pz; ++q) {
                rr[q] += Sr[q];
                double sum = rr[q];
                for (int k = 0; k < np; ++k) sum -= Dc[q + rows * k] * th[k];
                Sr[q] = sum;
            }
        }
        meter_tick(static_cast<double>(b.R) * (px * px + f.size.pz * np));
    }
}

// The supremum statistics of the block's replicates, grid time by grid
// time (the replicates of a grid time lie together).
void block_statistics(SimpleFit& f, const ReplicateBlock& b, int first,
                      const double* score_floor) {
    const SurvivalArgs& a = *f.a;
    const int T = f.size.T, px = f.size.px, pz = f.size.pz, np = f.size.np, nsim = *a.nsim, trim = *a.trim;
    const bool inside = trim > 0;
    replicate_cumulative_statistics(a.times, T, px, a.estvar2, b.W, b.R, first, nsim, a.simstat);
    if (!f.size.betaest) return;
    for (int m = 1; m < T; ++m) {
        if (inside && !(trim < m && m < T - trim)) continue;
        const double* Sm = b.S + static_cast<std::size_t>(m) * b.R * b.srows;
        for (int k = 0; k < b.R; ++k) {
            const int r = first + k;
            const double* x = Sm + static_cast<std::size_t>(b.srows) * k;
            for (int q = 0; q < pz; ++q) {
                const double scale =
                    inside ? score_scale(f.var.Svar[static_cast<std::size_t>(m) * np + q], score_floor[q])
                           : 1.0;
                raise_max(a.simscorestat[r + nsim * q], std::fabs(x[q]) * scale);
                // The processes of the first 49 replicates are kept, enough to
                // draw them beside the observed one; the host sizes
                // simscoreproc for that many.
                if (r <= 49) a.simscoreproc[m + T * (q + pz * (r - 1))] = x[q] * scale;
            }
        }
    }
}

}  // namespace

void resampling_tests(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int T = f.size.T, n = f.size.n, px = f.size.px, np = f.size.np, nsim = *a.nsim, trim = *a.trim;
    // With trim > 0 the score process is standardised by its pointwise
    // variance and compared only between the trim-th first and last grid
    // times: near the ends that variance is close to zero, and dividing by
    // it there would let rounding decide the supremum.
    const bool inside = trim > 0;
    double* score_floor = scratch<double>(std::max(np, 1));
    if (inside && !f.size.bothfixed) score_variance_floors(f.var.Svar, T, np, np, trim, score_floor);
    GetRNGstate();
    cumulative_statistics(a.times, T, px, a.est, a.estvar2, a.obsstat);
    for (int l = 1; l < T && !f.size.bothfixed; ++l) {
        const bool kept = !inside || (trim < l && l < T - trim);
        for (int k = 0; k < np; ++k) {
            double x = f.last.Ucum[static_cast<std::size_t>(l) * np + k];
            if (inside)
                x = kept ? x * score_scale(f.var.Svar[static_cast<std::size_t>(l) * np + k], score_floor[k])
                         : 0.0;
            a.scoreproc[l + T * (k + 1)] = x;
        }
    }
    if (nsim > 1) {
        // replicates per block: each of the block's arrays (multipliers of the
        // persons, A* and beta's rows of S* over the grid) within the budget
        const int score_rows = f.size.betaest ? f.size.pz : 0;
        const std::size_t grid = static_cast<std::size_t>(T);
        const int Rb = std::min({replicates_per_block(n, block_budget, nsim - 1),
                                 replicates_per_block(grid * px, block_budget, nsim - 1),
                                 replicates_per_block(grid * std::max(score_rows, 1), block_budget,
                                                      nsim - 1)});
        ReplicateBlock b;
        b.srows = score_rows;
        b.px = px;
        b.np = np;
        b.gT = scratch<double>(static_cast<std::size_t>(n) * Rb);
        b.ggT = scratch<double>(static_cast<std::size_t>(f.design.ngen) * Rb);
        b.WT = scratch<double>(static_cast<std::size_t>(std::max(px + b.srows, np)) * Rb);
        b.theta = scratch<double>(static_cast<std::size_t>(np) * Rb);
        b.W = scratch<double>(static_cast<std::size_t>(T) * px * Rb);
        b.S = scratch<double>(static_cast<std::size_t>(T) * b.srows * Rb);
        const std::size_t plain_features = static_cast<std::size_t>(px) * (px + b.srows);
        b.YZ = scratch<double>(plain_features * Rb);
        b.features = scratch<double>(plain_features * n);
        // grid times per chunk: their terms within the budget, and at most 16
        const std::size_t terms = static_cast<std::size_t>(px + b.srows) * std::max(f.design.ngen, 1);
        b.chunk = static_cast<int>(std::clamp<std::size_t>(block_budget / terms, 1, 16));
        b.C = scratch<double>(terms * b.chunk);
        b.chunk_l = scratch<int>(b.chunk);
        b.chunk_first = scratch<int>(b.chunk);
        b.chunk_C = scratch<const double*>(b.chunk);
        b.WTs = scratch<double>(static_cast<std::size_t>(px + b.srows) * Rb * b.chunk);
        b.carry = scratch<double>(static_cast<std::size_t>(px) * Rb);
        b.run = scratch<double>(static_cast<std::size_t>(np) * Rb);
        b.tmp = scratch<double>(2 * (px + np));
        b.thread_tmp = scratch<double>(f.threads * thread_stride(np));
        for (int first = 1; first < nsim; first += Rb) {
            b.R = std::min(Rb, nsim - first);
            draw_multipliers_by_person(b.gT, n, b.R);
            for (int q = 0; q < f.design.ngen; ++q)
                std::memcpy(b.ggT + static_cast<std::size_t>(b.R) * q,
                            b.gT + static_cast<std::size_t>(b.R) * f.design.gen[q], sizeof(double) * b.R);
            std::memset(b.theta, 0, sizeof(double) * np * b.R);
            if (!f.size.bothfixed) multiplied_theta(b, f.var.thetai, n, np);
            std::memset(b.W, 0, sizeof(double) * T * px * b.R);
            std::memset(b.S, 0, sizeof(double) * T * b.srows * b.R);
            multiplied_increments(f, b);
            multiplied_processes(f, b);
            block_statistics(f, b, first, score_floor);
            progress_report(f.progress, 1, first + b.R - 1, nsim - 1, 0.0);
        }
    }
    PutRNGstate();
}
