// Influence terms and robust variances from what the last pass kept, and
// the parameter outputs.
//
// Nothing per person and step is kept: two sweeps over the grid form each
// person's terms at every step again from the stored per-step matrices (and,
// for persons with several rows, from A(t-) of the last pass).  The first
// sweep gives the score influence e_i, the second the influence processes
// and their variances.  The resampled processes are formed by their own
// sweeps (survival_resampling.cpp).
#include <cmath>
#include <cstring>
#include <utility>

#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"

// phi_i = Binv_k rho_i Xbar_i, u_i = Zstar_i - E_k phi_i, q_i = u_i + G(k) phi_i and
// dLambda_i = Xbar_i' dA_k.
double person_step(RecordFit& f, int i, int k, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int px = f.size.px, pz = f.size.pz, np = f.size.np, T = f.size.T;
    const long npx = static_cast<long>(np) * px;
    const int rec = f.risk.record[i];
    zero(f.var.phi_i, px);
    zero(f.var.u_i, np);
    zero(f.var.q_i, np);
    if (rec < 0) return 0.0;
    const double* dA = f.last.dA + static_cast<long>(k) * px;
    const double* Binv = f.last.Binv + static_cast<long>(k) * px * px;
    const double* E = f.last.E + k * npx;
    double* aX = f.pass.work_px;
    double* Zstar = f.pass.work_np;
    double dLam;
    if (f.design.kind[i] == PLAIN) {
        const double r = plain_designs(f, rec);
        for (int l = 0; l < px; ++l) aX[l] = f.design.xbuf[l];
        zero(Zstar, np);
        if (f.size.betaest)
            for (int m = 0; m < pz; ++m) Zstar[m] = f.design.zbuf[m];
        dLam = r * dot(f.design.xbuf, dA, px);
    } else {
        for (int c = 0; c < px; ++c) f.pass.Aprev[c] = a.est[k - 1 + T * (c + 1)];
        person_terms(person_term_inputs(f), f.design, f.pass.ps, f.pass.step, i, rec, f.pass.Aprev, 0, k);
        const double* Xbar = f.pass.step.Xbar + static_cast<long>(i) * px;
        for (int l = 0; l < px; ++l) aX[l] = f.pass.step.rho[i] * Xbar[l];
        std::memcpy(Zstar, f.pass.step.Zstar + static_cast<long>(i) * np, sizeof(double) * np);
        dLam = dot(Xbar, dA, px);
    }
    mat_vec(Binv, px, px, aX, f.var.phi_i);
    for (int m = 0; m < np; ++m) {
        double Ephi = 0.0;
        for (int l = 0; l < px; ++l) Ephi += E[m + np * l] * f.var.phi_i[l];
        f.var.u_i[m] = Zstar[m] - Ephi;
    }
    if (condS) {
        mat_vec(f.var.Gprop + k * npx, np, px, f.var.phi_i, f.var.q_i);
        for (int m = 0; m < np; ++m) f.var.q_i[m] += f.var.u_i[m];
    }
    return dLam;
}

void count_events(RecordFit& f, int sign) {
    for (int u = 0; u < f.risk.n_jumpers; ++u) f.var.events[f.risk.jumpers[u]] += sign;
}

namespace {

// G(k) = sum_{l >= k} R_l P(k, l), P(k, k) = Id,
// P(k, l) = (Id - V_k)(Id - V_{k+1}) ... (Id - V_{l-1}).  The map
// H_k(X) = sum_{l >= k} R_l X P(k, l) on px x px matrices X obeys
// H_k(X) = R_k X + H_{k+1}(X (Id - V_k)), and G(k) = H_k(Id): one backward
// sweep with H held as an (np px) x (px px) matrix, element
// [(m + np c) + np px (a + px b)] the weight of X_ab in entry (m, c), at
// O(np px^4) per step instead of a sum over all later steps.
void score_propagation(RecordFit& f) {
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
    double* H = scratch<double>(static_cast<std::size_t>(npx * pp));   // H_{k+1}, zero at T
    double* Hk = scratch<double>(static_cast<std::size_t>(npx * pp));
    for (int k = T - 1; k >= 1; --k) {
        const double* V = f.last.V + k * pp;
        const double* R = f.last.R + k * npx;
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a) {
                double* out = Hk + npx * (a + px * b);
                for (long e = 0; e < npx; ++e) {
                    double s = 0.0;
                    for (int t = 0; t < px; ++t)
                        s += H[e + npx * (a + px * t)] * ((b == t ? 1.0 : 0.0) - V[b + px * t]);
                    out[e] = s;
                }
                for (int m = 0; m < np; ++m) out[m + np * b] += R[m + np * a];
            }
        std::swap(H, Hk);
        double* G = f.var.Gprop + k * npx;
        for (long e = 0; e < npx; ++e) {
            double s = 0.0;
            for (int a = 0; a < px; ++a) s += H[e + npx * (a + px * a)];
            G[e] = s;
        }
        poll_interrupt(npx * pp * (px + 1));
    }
}

// First sweep: e_i = sum_k (dN_i(k) - dLambda_i(k)) q_i(k) (plus g_i in the
// gamma block), the sum of q q' over the events (plus g_i g_i'), and the
// martingale increments when asked.
void score_influence(RecordFit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int T = f.size.T, n = f.size.n, np = f.size.np, ng = f.size.ng, off = f.size.off;
    RiskSet& rs = f.risk;
    const bool resid = *a.residflag == 1;
    const bool pooled = f.var.pooled && condS;
    if (pooled) pooled_score_start(f);
    risk_set_start(f.size, f.risk);
    for (int k = 1; k < T; ++k) {
        risk_set_step(*f.args, f.size, f.design, f.risk, k, PlainListener{pooled ? pooled_score_record : nullptr, &f});
        a.est[k] = a.estvar[k] = a.estvar2[k] = a.scoreproc[k] = a.times[k];
        count_events(f, 1);
        if (resid)
            for (int i = 0; i < n; ++i) a.resid[k + static_cast<long>(T) * i] = f.var.events[i];
        const int* lists[] = {rs.plain, rs.general, rs.scanned};
        const int counts[] = {rs.n_plain, rs.n_general, rs.n_scanned};
        // without survival terms in the score only the residuals need the
        // persons' terms
        const int first_list = !(condS || resid) ? 3 : pooled ? 1 : 0;
        for (int g = first_list; g < 3; ++g)
            for (int u = 0; u < counts[g]; ++u) {
                const int i = lists[g][u];
                const double dLam = person_step(f, i, k, condS);
                if (resid) a.resid[k + static_cast<long>(T) * i] = f.var.events[i] - dLam;
                if (!condS) continue;
                const double* q = f.var.q_i;
                double* e = f.var.e + static_cast<long>(i) * np;
                for (int m = 0; m < np; ++m) e[m] += (f.var.events[i] - dLam) * q[m];
                for (int ev = 0; ev < f.var.events[i]; ++ev)
                    for (int c = 0; c < np; ++c)
                        for (int m = 0; m < np; ++m) f.var.Sqq[m + np * c] += q[m] * q[c];
            }
        if (pooled) pooled_score_step(f, k);
        count_events(f, -1);
        poll_interrupt(first_list > 0 ? rs.n_general + rs.n_scanned : n);
    }
    if (pooled) pooled_score_end(f);
    if (!f.size.freqest) return;
    for (int i = 0; i < n; ++i) {
        const double* g = f.last.g + static_cast<long>(i) * ng;
        for (int c = 0; c < ng; ++c)
            for (int m = 0; m < ng; ++m) f.var.Sqq[(off + m) + np * (off + c)] += g[m] * g[c];
        for (int m = 0; m < ng; ++m) f.var.e[static_cast<long>(i) * np + off + m] += g[m];
    }
}

// Second sweep, for k = 1 .. T-1 and every person i:
//   Z_i(k) = (Id - V_k)' Z_i(k-1) + dM_i(k) phi_i(k),
//   psi_i(k) = Z_i(k) - dM_i(k) V_k' phi_i(k) + A_theta(k) epshat_i,
//   Wt_i(k) = e_i(through k) - I_k epshat_i,
// with the variances of A(t_k) and of the score process and the iid outputs
// (or, when asked, the band sums sum_i psi_i psi_i' and sum_i psi_i eps_i').
void influence_processes(RecordFit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int T = f.size.T, n = f.size.n, px = f.size.px, np = f.size.np, ng = f.size.ng, off = f.size.off;
    const long pp = static_cast<long>(px) * px;
    const LastPass& lp = f.last;
    double* t1 = f.var.work_px2;
    double* var = f.var.work_pxpx;  // px values
    double* Wt = f.var.work_npnp;   // np values
    double* It = f.var.work_npnp2;  // np values
    const long block = band_block(px, f.size.pz);
    double* bands = wants_band_sums(a) ? a.bandsums : nullptr;
    if (bands) std::memset(bands, 0, sizeof(double) * T * block);
    const int nb = f.size.betaest ? f.size.pz : 0;
    if (f.var.pooled) pooled_variance_start(f);
    risk_set_start(f.size, f.risk);
    for (int k = 1; k < T; ++k) {
        risk_set_step(*f.args, f.size, f.design, f.risk, k,
                      PlainListener{f.var.pooled ? pooled_variance_record : nullptr, &f});
        count_events(f, 1);
        const double* V = lp.V + k * pp;
        const double* Ath = lp.Ath + static_cast<long>(k) * px * np;
        const double* Ik = lp.Is + static_cast<long>(k) * np * np;
        double* sv = f.var.scorevar + static_cast<long>(k) * np;
        for (int c = 0; c < px; ++c) var[c] = 0.0;
        const int visited = f.var.pooled ? f.var.n_one_by_one : n;
        for (int u = 0; u < visited; ++u) {
            const int i = f.var.pooled ? f.var.one_by_one[u] : u;
            const double dLam = person_step(f, i, k, condS);
            const double dM = f.var.events[i] - dLam;
            const double* phi = f.var.phi_i;
            double* Zi = f.var.Z + static_cast<long>(i) * px;
            for (int c = 0; c < px; ++c) t1[c] = Zi[c] - dot(V + px * c, Zi, px);
            for (int c = 0; c < px; ++c) Zi[c] = t1[c] + dM * phi[c];
            const double* eps = f.var.epshat + static_cast<long>(i) * np;
            double* psi = f.var.psi;
            for (int c = 0; c < px; ++c) {
                psi[c] = Zi[c] - dM * dot(V + px * c, phi, px);
                for (int m = 0; m < np; ++m) psi[c] += Ath[c + px * m] * eps[m];
                var[c] += psi[c] * psi[c];
            }
            if (*a.iidflag == 1)
                for (int c = 0; c < px; ++c)
                    a.iidest[k + static_cast<long>(T) * (c + static_cast<long>(px) * i)] = psi[c];
            if (bands) {
                add_outer(bands + k * block, px, px, 1.0, psi, psi);
                add_outer(bands + k * block + pp, px, nb, 1.0, psi, eps);
            }
            if (!f.size.estany) continue;
            double* ep = f.var.epart + static_cast<long>(i) * np;
            if (condS)
                for (int m = 0; m < np; ++m) ep[m] += dM * f.var.q_i[m];
            for (int m = 0; m < np; ++m) Wt[m] = ep[m];
            if (f.size.freqest)
                for (int m = 0; m < ng; ++m) Wt[off + m] += lp.g[static_cast<long>(i) * ng + m];
            mat_vec(Ik, np, np, eps, It);
            for (int m = 0; m < np; ++m) {
                Wt[m] -= It[m];
                sv[m] += Wt[m] * Wt[m];
            }
        }
        if (f.var.pooled) pooled_variance_step(f, k, var, sv, bands ? bands + k * block : nullptr);
        count_events(f, -1);
        for (int c = 0; c < px; ++c)
            a.estvar[k + static_cast<long>(T) * (c + 1)] =
                a.estvar2[k + static_cast<long>(T) * (c + 1)] = var[c];
        poll_interrupt(static_cast<long>(visited) * (px + np));
    }
}

// The variance stage's storage; `pooled` and the persons visited one by one.
RecordVariance new_variance(const FitSizes& size, const SurvivalArgs& a, const int* kind) {
    const int T = size.T, n = size.n, px = size.px, np = size.np;
    RecordVariance v{};
    v.Gprop = scratch<double>(static_cast<std::size_t>(T) * np * px);
    v.e = scratch<double>(static_cast<std::size_t>(n) * np);
    v.epart = scratch<double>(static_cast<std::size_t>(n) * np);
    v.epshat = scratch<double>(static_cast<std::size_t>(n) * np);
    v.Z = scratch<double>(static_cast<std::size_t>(n) * px);
    v.psi = scratch<double>(px);
    v.scorevar = scratch<double>(static_cast<std::size_t>(T) * np);
    v.Sqq = scratch<double>(static_cast<std::size_t>(np) * np);
    v.Seps = scratch<double>(static_cast<std::size_t>(np) * np);
    v.work_px2 = scratch<double>(px);
    v.work_pxpx = scratch<double>(static_cast<std::size_t>(px) * px);
    v.work_pxpx2 = scratch<double>(static_cast<std::size_t>(px) * px);
    v.work_npnp = scratch<double>(static_cast<std::size_t>(np) * np);
    v.work_npnp2 = scratch<double>(static_cast<std::size_t>(np) * np);
    v.phi_i = scratch<double>(px);
    v.q_i = scratch<double>(np);
    v.u_i = scratch<double>(np);
    v.events = scratch<int>(n);
    v.pooled = *a.residflag != 1 && *a.iidflag != 1;
    v.one_by_one = scratch<int>(n);
    v.n_one_by_one = 0;
    for (int i = 0; i < n; ++i)
        if (kind[i] != PLAIN) v.one_by_one[v.n_one_by_one++] = i;
    return v;
}

}  // namespace

void variance_and_influence(RecordFit& f) {
    const int n = f.size.n, np = f.size.np;
    const bool condS = score_has_survival_terms(f.size);
    f.design.replay = true;
    f.var = new_variance(f.size, *f.args, f.design.kind);

    if (condS) score_propagation(f);
    score_influence(f, condS);
    if (f.size.estany) {
        sandwich(f.params.Hinv->entries, f.var.Sqq, np, f.var.work_npnp, f.var.work_npnp2);
        std::memcpy(f.var.Sqq, f.var.work_npnp2, sizeof(double) * np * np);
        for (int i = 0; i < n; ++i) {
            double* eps = f.var.epshat + static_cast<long>(i) * np;
            mat_vec(f.params.Hinv->entries, np, np, f.var.e + static_cast<long>(i) * np, eps);
            for (int c = 0; c < np; ++c)
                for (int m = 0; m < np; ++m) f.var.Seps[m + np * c] += eps[m] * eps[c];
            if (*f.args->iidflag == 1 && f.size.betaest)
                for (int m = 0; m < f.size.pz; ++m) f.args->iidbeta[i + static_cast<long>(n) * m] = eps[m];
        }
    }
    influence_processes(f, condS);
}

void parameter_outputs(const FitSizes& size, const SurvivalArgs& a, const RecordParameters& par,
                       const RecordVariance& var) {
    const int np = size.np;
    if (!size.estany) return;
    for (int k = 0; k < np; ++k) {
        a.scoreout[k] = VE(par.U, k);
        a.thetaout[k] = VE(par.theta, k);
        a.outzero[0] = 0.0;
    }
    for (long e = 0; e < static_cast<long>(np) * np; ++e) {
        a.Iinv[e] = par.Hinv->entries[e];
        a.thetavar[e] = var.Sqq[e];
        a.thetarobvar[e] = var.Seps[e];
    }
    if (size.freqest)
        for (int k = 0; k < size.ng; ++k) a.gamma[k] = VE(par.theta, size.off + k);
}
