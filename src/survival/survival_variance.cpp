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
    const int px = f.px, pz = f.pz, np = f.np, T = f.T;
    const long npx = static_cast<long>(np) * px;
    const int rec = f.risk.record[i];
    zero(f.phi_i, px);
    zero(f.u_i, np);
    zero(f.q_i, np);
    if (rec < 0) return 0.0;
    const double* dA = f.last.dA + static_cast<long>(k) * px;
    const double* Binv = f.last.Binv + static_cast<long>(k) * px * px;
    const double* E = f.last.E + k * npx;
    double* aX = f.work_px;
    double* Zstar = f.work_np;
    double dLam;
    if (f.kind[i] == PLAIN) {
        const double r = plain_designs(f, rec);
        for (int l = 0; l < px; ++l) aX[l] = f.xbuf[l];
        zero(Zstar, np);
        if (f.betaest)
            for (int m = 0; m < pz; ++m) Zstar[m] = f.zbuf[m];
        dLam = r * dot(f.xbuf, dA, px);
    } else {
        for (int c = 0; c < px; ++c) f.Aprev[c] = a.est[k - 1 + T * (c + 1)];
        person_terms(f, i, rec, f.Aprev, 0, k);
        const double* Xbar = f.step.Xbar + static_cast<long>(i) * px;
        for (int l = 0; l < px; ++l) aX[l] = f.step.rho[i] * Xbar[l];
        std::memcpy(Zstar, f.step.Zstar + static_cast<long>(i) * np, sizeof(double) * np);
        dLam = dot(Xbar, dA, px);
    }
    mat_vec(Binv, px, px, aX, f.phi_i);
    for (int m = 0; m < np; ++m) {
        double Ephi = 0.0;
        for (int l = 0; l < px; ++l) Ephi += E[m + np * l] * f.phi_i[l];
        f.u_i[m] = Zstar[m] - Ephi;
    }
    if (condS) {
        mat_vec(f.Gprop + k * npx, np, px, f.phi_i, f.q_i);
        for (int m = 0; m < np; ++m) f.q_i[m] += f.u_i[m];
    }
    return dLam;
}

void count_events(RecordFit& f, int sign) {
    for (int u = 0; u < f.risk.n_jumpers; ++u) f.events[f.risk.jumpers[u]] += sign;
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
    const int T = f.T, px = f.px, np = f.np;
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
        double* G = f.Gprop + k * npx;
        for (long e = 0; e < npx; ++e) {
            double s = 0.0;
            for (int a = 0; a < px; ++a) s += H[e + npx * (a + px * a)];
            G[e] = s;
        }
        poll_interrupt(f, npx * pp * (px + 1));
    }
}

// First sweep: e_i = sum_k (dN_i(k) - dLambda_i(k)) q_i(k) (plus g_i in the
// gamma block), the sum of q q' over the events (plus g_i g_i'), and the
// martingale increments when asked.
void score_influence(RecordFit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int T = f.T, n = f.n, np = f.np, ng = f.ng, off = f.off;
    RiskSet& rs = f.risk;
    const bool resid = *a.residflag == 1;
    const bool pooled = f.pooled && condS;
    if (pooled) pooled_score_start(f);
    risk_set_start(f);
    for (int k = 1; k < T; ++k) {
        risk_set_step(f, k, pooled ? pooled_score_record : nullptr);
        a.est[k] = a.estvar[k] = a.estvar2[k] = a.scoreproc[k] = a.times[k];
        count_events(f, 1);
        if (resid)
            for (int i = 0; i < n; ++i) a.resid[k + static_cast<long>(T) * i] = f.events[i];
        const int* lists[] = {rs.plain, rs.general, rs.scanned};
        const int counts[] = {rs.n_plain, rs.n_general, rs.n_scanned};
        // without survival terms in the score only the residuals need the
        // persons' terms
        const int first_list = !(condS || resid) ? 3 : pooled ? 1 : 0;
        for (int g = first_list; g < 3; ++g)
            for (int u = 0; u < counts[g]; ++u) {
                const int i = lists[g][u];
                const double dLam = person_step(f, i, k, condS);
                if (resid) a.resid[k + static_cast<long>(T) * i] = f.events[i] - dLam;
                if (!condS) continue;
                const double* q = f.q_i;
                double* e = f.e + static_cast<long>(i) * np;
                for (int m = 0; m < np; ++m) e[m] += (f.events[i] - dLam) * q[m];
                for (int ev = 0; ev < f.events[i]; ++ev)
                    for (int c = 0; c < np; ++c)
                        for (int m = 0; m < np; ++m) f.Sqq[m + np * c] += q[m] * q[c];
            }
        if (pooled) pooled_score_step(f, k);
        count_events(f, -1);
        poll_interrupt(f, first_list > 0 ? rs.n_general + rs.n_scanned : n);
    }
    if (pooled) pooled_score_end(f);
    if (!f.freqest) return;
    for (int i = 0; i < n; ++i) {
        const double* g = f.last.g + static_cast<long>(i) * ng;
        for (int c = 0; c < ng; ++c)
            for (int m = 0; m < ng; ++m) f.Sqq[(off + m) + np * (off + c)] += g[m] * g[c];
        for (int m = 0; m < ng; ++m) f.e[static_cast<long>(i) * np + off + m] += g[m];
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
    const int T = f.T, n = f.n, px = f.px, np = f.np, ng = f.ng, off = f.off;
    const long pp = static_cast<long>(px) * px;
    const LastPass& lp = f.last;
    double* t1 = f.work_px2;
    double* var = f.work_pxpx;  // px values
    double* Wt = f.work_npnp;   // np values
    double* It = f.work_npnp2;  // np values
    const long block = band_block(px, f.pz);
    double* bands = wants_band_sums(a) ? a.bandsums : nullptr;
    if (bands) std::memset(bands, 0, sizeof(double) * T * block);
    const int nb = f.betaest ? f.pz : 0;
    if (f.pooled) pooled_variance_start(f);
    risk_set_start(f);
    for (int k = 1; k < T; ++k) {
        risk_set_step(f, k, f.pooled ? pooled_variance_record : nullptr);
        count_events(f, 1);
        const double* V = lp.V + k * pp;
        const double* Ath = lp.Ath + static_cast<long>(k) * px * np;
        const double* Ik = lp.Is + static_cast<long>(k) * np * np;
        double* sv = f.scorevar + static_cast<long>(k) * np;
        for (int c = 0; c < px; ++c) var[c] = 0.0;
        const int visited = f.pooled ? f.n_one_by_one : n;
        for (int u = 0; u < visited; ++u) {
            const int i = f.pooled ? f.one_by_one[u] : u;
            const double dLam = person_step(f, i, k, condS);
            const double dM = f.events[i] - dLam;
            const double* phi = f.phi_i;
            double* Zi = f.Z + static_cast<long>(i) * px;
            for (int c = 0; c < px; ++c) t1[c] = Zi[c] - dot(V + px * c, Zi, px);
            for (int c = 0; c < px; ++c) Zi[c] = t1[c] + dM * phi[c];
            const double* eps = f.epshat + static_cast<long>(i) * np;
            double* psi = f.psi;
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
            if (!f.estany) continue;
            double* ep = f.epart + static_cast<long>(i) * np;
            if (condS)
                for (int m = 0; m < np; ++m) ep[m] += dM * f.q_i[m];
            for (int m = 0; m < np; ++m) Wt[m] = ep[m];
            if (f.freqest)
                for (int m = 0; m < ng; ++m) Wt[off + m] += lp.g[static_cast<long>(i) * ng + m];
            mat_vec(Ik, np, np, eps, It);
            for (int m = 0; m < np; ++m) {
                Wt[m] -= It[m];
                sv[m] += Wt[m] * Wt[m];
            }
        }
        if (f.pooled) pooled_variance_step(f, k, var, sv);
        count_events(f, -1);
        for (int c = 0; c < px; ++c)
            a.estvar[k + static_cast<long>(T) * (c + 1)] =
                a.estvar2[k + static_cast<long>(T) * (c + 1)] = var[c];
        poll_interrupt(f, static_cast<long>(visited) * (px + np));
    }
}

}  // namespace

void variance_and_influence(RecordFit& f) {
    const int T = f.T, n = f.n, px = f.px, np = f.np;
    const bool condS = score_has_survival_terms(f);
    f.replay = true;
    f.Gprop = scratch<double>(static_cast<std::size_t>(T) * np * px);
    f.e = scratch<double>(static_cast<std::size_t>(n) * np);
    f.epart = scratch<double>(static_cast<std::size_t>(n) * np);
    f.epshat = scratch<double>(static_cast<std::size_t>(n) * np);
    f.Z = scratch<double>(static_cast<std::size_t>(n) * px);
    f.psi = scratch<double>(static_cast<std::size_t>(px));
    f.scorevar = scratch<double>(static_cast<std::size_t>(T) * np);
    f.Sqq = scratch<double>(static_cast<std::size_t>(np) * np);
    f.Seps = scratch<double>(static_cast<std::size_t>(np) * np);
    // the band sums need every person's terms, as the per-person outputs do
    f.pooled = *f.args->residflag != 1 && *f.args->iidflag != 1 && !wants_band_sums(*f.args);
    f.one_by_one = scratch<int>(static_cast<std::size_t>(n));
    f.n_one_by_one = 0;
    for (int i = 0; i < n; ++i)
        if (f.kind[i] != PLAIN) f.one_by_one[f.n_one_by_one++] = i;

    if (condS) score_propagation(f);
    score_influence(f, condS);
    if (f.estany) {
        sandwich(f.Hinv->entries, f.Sqq, np, f.work_npnp, f.work_npnp2);
        std::memcpy(f.Sqq, f.work_npnp2, sizeof(double) * np * np);
        for (int i = 0; i < n; ++i) {
            double* eps = f.epshat + static_cast<long>(i) * np;
            mat_vec(f.Hinv->entries, np, np, f.e + static_cast<long>(i) * np, eps);
            for (int c = 0; c < np; ++c)
                for (int m = 0; m < np; ++m) f.Seps[m + np * c] += eps[m] * eps[c];
            if (*f.args->iidflag == 1 && f.betaest)
                for (int m = 0; m < f.pz; ++m) f.args->iidbeta[i + static_cast<long>(n) * m] = eps[m];
        }
    }
    influence_processes(f, condS);
}

void parameter_outputs(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int np = f.np;
    if (!f.estany) return;
    for (int k = 0; k < np; ++k) {
        a.scoreout[k] = VE(f.U, k);
        a.thetaout[k] = VE(f.theta, k);
        a.outzero[0] = 0.0;
    }
    for (long e = 0; e < static_cast<long>(np) * np; ++e) {
        a.Iinv[e] = f.Hinv->entries[e];
        a.thetavar[e] = f.Sqq[e];
        a.thetarobvar[e] = f.Seps[e];
    }
    if (f.freqest)
        for (int k = 0; k < f.ng; ++k) a.gamma[k] = VE(f.theta, f.off + k);
}
