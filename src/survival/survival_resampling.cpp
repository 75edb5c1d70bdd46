// The supremum tests: observed statistics of A and of the score process, and
// their resampled versions with Gaussian multipliers xi_i, one per person and
// replicate.  For a replicate,
//   A*(t_k) = sum_i xi_i psi_i(k) = Z*(k) - V_k' D*(k) + A_theta(k) eps*,
//   Z*(k) = (Id - V_k)' Z*(k-1) + D*(k),  D*(k) = sum_i xi_i dM_i(k) phi_i(k),
//   U*(t_k) = sum_i xi_i Wt_i(k) = sum_{l <= k} sum_i xi_i dM_i(l) q_i(l)
//             - I_k eps*  (beta part; the genotype scores are gamma terms),
// with eps* = sum_i xi_i epshat_i: the processes are linear in the persons'
// terms of each step.  A plain person at risk has rho_i Xbar_i = x,
// phi_i = Binv_k x, dLambda_i = r x'dA_k and q_i = z~ + (G(k) - E_k) Binv_k x,
// so the plain persons enter every replicate only through the sums
// Bxi = sum xi r x x' and Exi = sum xi r z x' over those at risk, kept as
// their records come and go: with J = sum over their jumpers of xi x minus
// Bxi dA_k, their share of D* is Binv_k J and of the step's score term
// sum over their jumpers of xi z - Exi dA_k + (G(k) - E_k) Binv_k J.  The
// other persons add their own terms at the steps where they are at risk.
//
// Replicates are formed in blocks, one sweep over the grid per block, so
// that memory stays bounded whatever their number; the multipliers are
// drawn block by block in replicate order (persons inside), the order of
// drawing all of them at once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/cumulative_tests.h"
#include "kit/resampling_blocks.h"
#include "kit/score_scale.h"
#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// Doubles of a replicate block's storage (about 32 MB): one block holds all
// replicates of cohorts up to about 10^4 persons; beyond, a few sweeps more
// cost less than the memory of every replicate's multipliers.
const std::size_t block_budget = std::size_t(1) << 22;

// Replicates per task where a block's replicates are formed side by side.
constexpr int replicate_band = 32;

// A plain record coming into (sign +1) or leaving (-1) the risk set: its
// r x x' and r z x', scaled by the person's multipliers, into every
// replicate's sums.
void one_row_multiplied(RecordFit& f, int k, double sign) {
    ReplicateBlock& b = f.rep.reps;
    const int px = f.size.px, pz = f.size.pz;
    const double r = sign * plain_designs(f, k);
    const double* x = f.design.xbuf;
    const double* z = f.design.zbuf;
    const double* xi = b.xi + static_cast<long>(b.count) * f.args->id[k];
    double* xx = b.feature;
    double* zx = b.feature + static_cast<long>(px) * px;
    for (int c = 0; c < px; ++c)
        for (int l = 0; l < px; ++l) xx[l + px * c] = r * x[l] * x[c];
    add_outer(b.Bxi, px * px, b.count, 1.0, xx, xi);
    if (f.size.betaest) {
        for (int c = 0; c < px; ++c)
            for (int m = 0; m < pz; ++m) zx[m + pz * c] = r * z[m] * x[c];
        add_outer(b.Exi, pz * px, b.count, 1.0, zx, xi);
    }
    poll_interrupt(static_cast<long>(b.count) * px * (px + pz));
}

// D*(k) and the beta part Q of the step's score terms, for every replicate.
void multiplied_terms(RecordFit& f, int k) {
    const LastPass& lp = f.last;
    const RiskSet& rs = f.risk;
    ReplicateBlock& b = f.rep.reps;
    const int px = f.size.px, pz = f.size.pz, np = f.size.np, R = b.count;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
    const double* dA = lp.dA + k * px;
    const double* Binv = lp.Binv + k * pp;
    const double* E = lp.E + k * npx;
    const double* G = f.var.Gprop + k * npx;
    zero(b.J, static_cast<long>(px) * R);
    zero(b.Q, static_cast<long>(pz) * R);
    for (int u = 0; u < rs.n_jumpers; ++u) {
        const int j = rs.jumpers[u], rec = rs.record[j];
        if (rec < 0 || f.design.kind[j] != PLAIN) continue;
        plain_designs(f, rec);
        const double* xi = b.xi + static_cast<long>(R) * j;
        add_outer(b.J, px, R, 1.0, f.design.xbuf, xi);
        if (f.size.betaest) add_outer(b.Q, pz, R, 1.0, f.design.zbuf, xi);
    }
    // the plain persons' share, replicates side by side
    parallel_for(R, replicate_band, f.size.threads > 1, [&](int r) {
        double* J = b.J + static_cast<long>(px) * r;
        double* D = b.D + static_cast<long>(px) * r;
        const double* Bxi = b.Bxi + pp * r;
        for (int c = 0; c < px; ++c)
            for (int l = 0; l < px; ++l) J[l] -= Bxi[l + px * c] * dA[c];
        mat_vec(Binv, px, px, J, D);
        if (!f.size.betaest) return;
        double* Q = b.Q + static_cast<long>(pz) * r;
        const double* Exi = b.Exi + static_cast<long>(pz) * px * r;
        for (int c = 0; c < px; ++c)
            for (int m = 0; m < pz; ++m)
                Q[m] += (G[m + np * c] - E[m + np * c]) * D[c] - Exi[m + pz * c] * dA[c];
    });
    // the other persons' dM phi and dM q (formed here: a scanned person's
    // designs may be R calls), then their products with the multipliers, by
    // bands of replicates side by side, each band visiting the persons in order
    const bool condS = score_has_survival_terms(f.size);
    const int* lists[] = {rs.general, rs.scanned};
    const int counts[] = {rs.n_general, rs.n_scanned};
    const int width = px + pz;
    int count = 0;
    for (int g = 0; g < 2; ++g)
        for (int u = 0; u < counts[g]; ++u) {
            const int i = lists[g][u];
            double* t = b.terms + static_cast<long>(width) * count;
            const double dM = f.var.events[i] - person_step(f, i, k, condS);
            for (int c = 0; c < px; ++c) t[c] = dM * f.var.phi_i[c];
            if (f.size.betaest)
                for (int m = 0; m < pz; ++m) t[px + m] = dM * f.var.q_i[m];
            b.persons[count++] = i;
        }
    add_product_to_replicates(b.D, px, R, px, b.terms, width, count, b.persons, b.xi, R);
    if (f.size.betaest)
        add_product_to_replicates(b.Q, pz, R, pz, b.terms + px, width, count, b.persons, b.xi, R);
    poll_interrupt(static_cast<long>(R) * (count * (px + pz) + px * (px + np)));
}

// Z*(k), A*(t_k) and U*(t_k) of every replicate from D*(k) and Q.
void multiplied_processes(const FitSizes& size, const LastPass& lp, ReplicateBlock& b, int k) {
    const int px = size.px, pz = size.pz, np = size.np, R = b.count;
    const long pp = static_cast<long>(px) * px;
    const double* V = lp.V + k * pp;
    const double* Ath = lp.Ath + static_cast<long>(k) * px * np;
    const double* Ik = lp.Is + static_cast<long>(k) * np * np;
    // replicates side by side, each thread with its own work vectors
    parallel_for(R, replicate_band, size.threads > 1, [&](int r) {
        double* t1 = b.thread_work + thread_slot() * thread_stride(px + np);
        double* It = t1 + px;
        double* Z = b.Zs + static_cast<long>(px) * r;
        const double* D = b.D + static_cast<long>(px) * r;
        const double* eps = b.eps + static_cast<long>(np) * r;
        double* As = b.Astar + (static_cast<long>(k) * R + r) * px;
        for (int c = 0; c < px; ++c) t1[c] = Z[c] - dot(V + px * c, Z, px);
        for (int c = 0; c < px; ++c) Z[c] = t1[c] + D[c];
        for (int c = 0; c < px; ++c) {
            As[c] = Z[c] - dot(V + px * c, D, px);
            for (int m = 0; m < np; ++m) As[c] += Ath[c + px * m] * eps[m];
        }
        if (!size.betaest) return;
        double* Ec = b.Ecum + static_cast<long>(pz) * r;
        const double* Q = b.Q + static_cast<long>(pz) * r;
        mat_vec(Ik, np, np, eps, It);
        for (int m = 0; m < pz; ++m) {
            Ec[m] += Q[m];
            b.Ustar[m + static_cast<long>(pz) * r] = Ec[m] - It[m];
        }
    });
}

// The resampled score process at step l for the block's replicates, numbered
// from `first`: running maxima and the first 49 replicates' paths.
void resampled_score_step(const SurvivalArgs& a, const FitSizes& size, const RecordVariance& var,
                          const RecordReplicates& rep, int l, int first) {
    const int T = size.T, pz = size.pz, np = size.np, nsim = *a.nsim, trim = *a.trim;
    const ReplicateBlock& b = rep.reps;
    for (int rr = 0; rr < b.count; ++rr)
        for (int m = 0; m < pz; ++m) {
            const int r = first + rr;
            double v = b.Ustar[m + static_cast<long>(pz) * rr];
            if (trim >= 1) {
                if (!(trim < l && l < T - trim)) continue;
                v *= score_scale(var.scorevar[static_cast<long>(l) * np + m], rep.score_floor[m]);
            }
            raise_max(a.simscorestat[r + static_cast<long>(nsim) * m], std::fabs(v));
            if (r <= 49) a.simscoreproc[l + static_cast<long>(T) * (m + static_cast<long>(pz) * (r - 1))] = v;
        }
}

// One block of replicates, numbered first .. first + count - 1: multipliers,
// eps*, then one sweep over the grid.
void replicate_block(RecordFit& f, int first) {
    ReplicateBlock& b = f.rep.reps;
    const int n = f.size.n, T = f.size.T, px = f.size.px, pz = f.size.pz, np = f.size.np, R = b.count;
    draw_multipliers_by_person(b.xi, n, R);
    poll_interrupt(static_cast<long>(n) * R);
    zero(b.Bxi, static_cast<long>(px) * px * R);
    zero(b.Exi, static_cast<long>(pz) * px * R);
    zero(b.Zs, static_cast<long>(px) * R);
    zero(b.Ecum, static_cast<long>(pz) * R);
    zero(b.eps, static_cast<long>(np) * R);
    if (f.size.estany) add_product_to_replicates(b.eps, np, R, np, f.var.epshat, np, n, nullptr, b.xi, R);
    risk_set_start(f.size, f.risk);
    for (int k = 1; k < T; ++k) {
        risk_set_step(*f.args, f.size, f.design, f.risk, k, PlainListener{one_row_multiplied, &f});
        count_events(f, 1);
        multiplied_terms(f, k);
        multiplied_processes(f.size, f.last, f.rep.reps, k);
        count_events(f, -1);
        if (f.size.betaest && pz > 0) resampled_score_step(*f.args, f.size, f.var, f.rep, k, first);
        progress_report(f.progress, 1, first - 1 + static_cast<int>(static_cast<double>(R) * k / (T - 1)),
                        f.rep.nrep, 0.0);
    }
    const SurvivalArgs& a = *f.args;
    replicate_cumulative_statistics(a.times, T, px, a.estvar2, b.Astar, R, first, *a.nsim,
                                    a.simstat);
}

}  // namespace

// The observed statistics and score process, then the replicates, between
// one fetch and one store of R's generator state.
void resampling(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int T = f.size.T, n = f.size.n, px = f.size.px, pz = f.size.pz, np = f.size.np, nsim = *a.nsim, trim = *a.trim;
    const long ld = T;
    GetRNGstate();
    cumulative_statistics(a.times, T, px, a.est, a.estvar2, a.obsstat);
    f.rep.score_floor = scratch<double>(static_cast<std::size_t>(std::max(np, 1)));
    if (f.size.estany && trim > 0) score_variance_floors(f.var.scorevar, T, np, np, trim, f.rep.score_floor);
    if (f.size.estany)
        for (int k = 1; k < T; ++k)
            for (int m = 0; m < np; ++m) {
                double U = f.last.Uproc[static_cast<long>(k) * np + m];
                if (trim > 0)
                    U = (trim < k && k < T - trim)
                            ? U * score_scale(f.var.scorevar[static_cast<long>(k) * np + m],
                                              f.rep.score_floor[m])
                            : 0.0;
                a.scoreproc[k + ld * (m + 1)] = U;
            }

    f.rep.nrep = nsim > 1 ? nsim - 1 : 0;
    if (f.rep.nrep > 0) {
        const std::size_t per_replicate = static_cast<std::size_t>(n) +
                                          static_cast<std::size_t>(T) * px +
                                          static_cast<std::size_t>(px + pz) * (px + 2) + np + pz;
        const int Rb = replicates_per_block(per_replicate, block_budget, f.rep.nrep);
        ReplicateBlock& b = f.rep.reps;
        b.xi = scratch<double>(static_cast<std::size_t>(n) * Rb);
        b.Bxi = scratch<double>(static_cast<std::size_t>(px) * px * Rb);
        b.Exi = scratch<double>(static_cast<std::size_t>(pz) * px * Rb);
        b.feature = scratch<double>(static_cast<std::size_t>(px) * (px + pz));
        b.J = scratch<double>(static_cast<std::size_t>(px) * Rb);
        b.D = scratch<double>(static_cast<std::size_t>(px) * Rb);
        b.Q = scratch<double>(static_cast<std::size_t>(pz) * Rb);
        b.Zs = scratch<double>(static_cast<std::size_t>(px) * Rb);
        b.Ecum = scratch<double>(static_cast<std::size_t>(pz) * Rb);
        b.eps = scratch<double>(static_cast<std::size_t>(np) * Rb);
        b.Astar = scratch<double>(static_cast<std::size_t>(T) * px * Rb);
        b.Ustar = scratch<double>(static_cast<std::size_t>(pz) * Rb);
        b.terms = scratch<double>(static_cast<std::size_t>(n) * (px + pz));
        b.persons = scratch<int>(static_cast<std::size_t>(n));
        b.thread_work = scratch<double>(f.size.threads * thread_stride(px + np));
        for (int first = 1; first < nsim; first += Rb) {
            b.count = std::min(Rb, nsim - first);
            replicate_block(f, first);
        }
    }
    PutRNGstate();
}
