// Influence terms and robust variances from what the last pass kept, the
// parameter outputs, and the supremum tests with Gaussian multipliers.
//
// Nothing per person and step is kept: two sweeps over the grid form each
// person's terms at every step again from the stored per-step matrices (and,
// for persons with several rows, from A(t-) of the last pass).  The first
// sweep gives the score influence e_i, the second the influence processes,
// their variances and, multiplied into the replicate draws one step at a
// time, the resampled processes.
#include <cmath>
#include <cstring>

#include "kit/resampling_blocks.h"
#include "survival/survival_fit.h"

namespace {

// A running maximum raised only by a larger candidate (a NaN never wins).
void raise_max(double& held, double candidate) {
    if (candidate > held) held = candidate;
}

// G(k) = sum_{l >= k} R_l P(k, l), P(k, k) = Id,
// P(k, l) = (Id - V_k)(Id - V_{k+1}) ... (Id - V_{l-1}).  With one
// cumulative coefficient the factors commute and G(k) = R_k + (1 - V_k)
// G(k+1).
void score_propagation(RecordFit& f) {
    const int nT = f.nT, px = f.px, np = f.np;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
    if (px == 1) {
        for (int k = nT - 1; k >= 1; --k)
            for (int m = 0; m < np; ++m) {
                const double later = k + 1 < nT ? f.Gprop[(k + 1) * npx + m] : 0.0;
                f.Gprop[k * npx + m] = f.last.R[k * npx + m] + (1.0 - f.last.V[k]) * later;
            }
        return;
    }
    double* P = f.work_pxpx;
    double* Pn = f.work_pxpx2;
    for (int k = 1; k < nT; ++k) {
        double* G = f.Gprop + k * npx;
        std::memcpy(G, f.last.R + k * npx, sizeof(double) * npx);
        for (long e = 0; e < pp; ++e) P[e] = 0.0;
        for (int c = 0; c < px; ++c) P[c + px * c] = 1.0;
        for (int l = k + 1; l < nT; ++l) {
            const double* Vm = f.last.V + (l - 1) * pp;
            for (int c = 0; c < px; ++c)
                for (int r = 0; r < px; ++r) {
                    double s = P[r + px * c];
                    for (int t = 0; t < px; ++t) s -= P[r + px * t] * Vm[t + px * c];
                    Pn[r + px * c] = s;
                }
            std::memcpy(P, Pn, sizeof(double) * pp);
            const double* Rl = f.last.R + l * npx;
            for (int c = 0; c < px; ++c)
                for (int m = 0; m < np; ++m) {
                    double s = 0.0;
                    for (int t = 0; t < px; ++t) s += Rl[m + np * t] * P[t + px * c];
                    G[m + np * c] += s;
                }
            poll_interrupt(f, pp * (px + np));
        }
    }
}

// Person i at step k of the last pass: phi_i = Binv_k a_i Xt_i, u_i = d_i -
// E_k phi_i and q_i = u_i + G(k) phi_i into f.phi_i, f.u_i, f.q_i; returns
// dLambda_i = Xt_i' dA_k.  All zero when i is not at risk.
double person_step(RecordFit& f, int i, int k, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int px = f.px, pz = f.pz, np = f.np, nT = f.nT;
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
    double* d = f.work_np;
    double dLam;
    if (f.kind[i] == ONE_ROW) {
        const double r = one_row_designs(f, rec);
        for (int l = 0; l < px; ++l) aX[l] = f.xbuf[l];
        zero(d, np);
        if (f.betaest)
            for (int m = 0; m < pz; ++m) d[m] = f.zbuf[m];
        dLam = r * dot(f.xbuf, dA, px);
    } else {
        for (int c = 0; c < px; ++c) f.Aprev[c] = a.est[k - 1 + nT * (c + 1)];
        person_terms(f, i, rec, f.Aprev, 0, k);
        const double* Xt = f.step.Xt + static_cast<long>(i) * px;
        for (int l = 0; l < px; ++l) aX[l] = f.step.a[i] * Xt[l];
        std::memcpy(d, f.step.d + static_cast<long>(i) * np, sizeof(double) * np);
        dLam = dot(Xt, dA, px);
    }
    mat_vec(Binv, px, px, aX, f.phi_i);
    for (int m = 0; m < np; ++m) {
        double Ephi = 0.0;
        for (int l = 0; l < px; ++l) Ephi += E[m + np * l] * f.phi_i[l];
        f.u_i[m] = d[m] - Ephi;
    }
    if (condS) {
        mat_vec(f.Gprop + k * npx, np, px, f.phi_i, f.q_i);
        for (int m = 0; m < np; ++m) f.q_i[m] += f.u_i[m];
    }
    return dLam;
}

void count_events(RecordFit& f, int sign) {
    for (int u = 0; u < f.risk.n_jumpers; ++u) f.dN[f.risk.jumpers[u]] += sign;
}

// First sweep: e_i = sum_k (dN_i(k) - dLambda_i(k)) q_i(k) (plus g_i in the
// gamma block), the sum of q q' over the events (plus g_i g_i'), and the
// martingale increments when asked.
void score_influence(RecordFit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, n = f.n, np = f.np, ng = f.ng, off = f.off;
    RiskSet& rs = f.risk;
    const bool resid = *a.residflag == 1;
    risk_set_start(f);
    for (int k = 1; k < nT; ++k) {
        risk_set_step(f, k, nullptr);
        a.est[k] = a.estvar[k] = a.estvar2[k] = a.scoreproc[k] = a.times[k];
        count_events(f, 1);
        if (resid)
            for (int i = 0; i < n; ++i) a.resid[k + static_cast<long>(nT) * i] = f.dN[i];
        const int* lists[] = {rs.one_row, rs.several, rs.scanned};
        const int counts[] = {rs.n_one_row, rs.n_several, rs.n_scanned};
        for (int g = 0; g < 3; ++g)
            for (int u = 0; u < counts[g]; ++u) {
                const int i = lists[g][u];
                const double dLam = person_step(f, i, k, condS);
                if (resid) a.resid[k + static_cast<long>(nT) * i] = f.dN[i] - dLam;
                if (!condS) continue;
                const double* q = f.q_i;
                double* e = f.e + static_cast<long>(i) * np;
                for (int m = 0; m < np; ++m) e[m] += (f.dN[i] - dLam) * q[m];
                for (int ev = 0; ev < f.dN[i]; ++ev)
                    for (int c = 0; c < np; ++c)
                        for (int m = 0; m < np; ++m) f.Sqq[m + np * c] += q[m] * q[c];
            }
        count_events(f, -1);
        poll_interrupt(f, n);
    }
    if (!f.freqest) return;
    for (int i = 0; i < n; ++i) {
        const double* g = f.last.g + static_cast<long>(i) * ng;
        for (int c = 0; c < ng; ++c)
            for (int m = 0; m < ng; ++m) f.Sqq[(off + m) + np * (off + c)] += g[m] * g[c];
        for (int m = 0; m < ng; ++m) f.e[static_cast<long>(i) * np + off + m] += g[m];
    }
}

// The resampled score process at step l: running maxima and the first 49
// replicates' paths.
void resampled_score_step(RecordFit& f, int l) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, pz = f.pz, np = f.np, nsim = *a.nsim, trim = *a.trim;
    for (int r = 1; r <= f.nrep; ++r)
        for (int m = 0; m < pz; ++m) {
            double v = f.Ustar[m + static_cast<long>(pz) * (r - 1)];
            if (trim >= 1) {
                if (!(trim < l && l < nT - trim)) continue;
                v /= std::sqrt(f.scorevar[static_cast<long>(l) * np + m]);
            }
            raise_max(a.simscorestat[r + static_cast<long>(nsim) * m], std::fabs(v));
            if (r <= 49) a.simscoreproc[l + static_cast<long>(nT) * (m + static_cast<long>(pz) * (r - 1))] = v;
        }
}

// Second sweep, for k = 1 .. nT-1 and every person i:
//   Z_i(k) = (Id - V_k)' Z_i(k-1) + dM_i(k) phi_i(k),
//   psi_i(k) = Z_i(k) - dM_i(k) V_k' phi_i(k) + A_theta(k) epshat_i,
//   Wt_i(k) = e_i(through k) - I_k epshat_i,
// with the variances of A(t_k) and of the score process, the iid outputs,
// and A*(t_k) = sum_i xi_i psi_i(k), U*(t_k) = sum_i xi_i Wt_i(k) for all
// replicates at once.
void influence_processes(RecordFit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, n = f.n, px = f.px, np = f.np, pz = f.pz, ng = f.ng, off = f.off;
    const long pp = static_cast<long>(px) * px;
    const LastPass& lp = f.last;
    const bool draws = f.nrep > 0;
    double* t1 = f.work_px2;
    double* var = f.work_pxpx;  // px values
    double* Wt = f.work_npnp;   // np values
    double* It = f.work_npnp2;  // np values
    risk_set_start(f);
    for (int k = 1; k < nT; ++k) {
        risk_set_step(f, k, nullptr);
        count_events(f, 1);
        const double* V = lp.V + k * pp;
        const double* Ath = lp.Ath + static_cast<long>(k) * px * np;
        const double* Ik = lp.Is + static_cast<long>(k) * np * np;
        double* sv = f.scorevar + static_cast<long>(k) * np;
        for (int c = 0; c < px; ++c) var[c] = 0.0;
        for (int i = 0; i < n; ++i) {
            const double dLam = person_step(f, i, k, condS);
            const double dM = f.dN[i] - dLam;
            const double* phi = f.phi_i;
            double* Zi = f.Z + static_cast<long>(i) * px;
            for (int c = 0; c < px; ++c) t1[c] = Zi[c] - dot(V + px * c, Zi, px);
            for (int c = 0; c < px; ++c) Zi[c] = t1[c] + dM * phi[c];
            const double* eps = f.epshat + static_cast<long>(i) * np;
            double* psi = f.psiblock + static_cast<long>(i) * px;
            for (int c = 0; c < px; ++c) {
                psi[c] = Zi[c] - dM * dot(V + px * c, phi, px);
                for (int m = 0; m < np; ++m) psi[c] += Ath[c + px * m] * eps[m];
                var[c] += psi[c] * psi[c];
            }
            if (*a.iidflag == 1)
                for (int c = 0; c < px; ++c)
                    a.iidest[k + static_cast<long>(nT) * (c + static_cast<long>(px) * i)] = psi[c];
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
            if (draws && f.betaest)
                for (int m = 0; m < pz; ++m) f.Wtblock[m + static_cast<long>(pz) * i] = Wt[m];
        }
        count_events(f, -1);
        for (int c = 0; c < px; ++c)
            a.estvar[k + static_cast<long>(nT) * (c + 1)] =
                a.estvar2[k + static_cast<long>(nT) * (c + 1)] = var[c];
        if (draws) {
            matrix Psi{px, n, f.psiblock}, Xi{n, f.nrep, f.xi};
            matrix As{px, f.nrep, f.Astar + static_cast<long>(k) * px * f.nrep};
            if (px > 0) MxA(&Psi, &Xi, &As);
            if (f.betaest && pz > 0) {
                matrix Wb{pz, n, f.Wtblock}, Us{pz, f.nrep, f.Ustar};
                MxA(&Wb, &Xi, &Us);
                resampled_score_step(f, k);
            }
        }
        poll_interrupt(f, static_cast<long>(n) * (px + np) * (1 + f.nrep / 8));
        // the replicates are formed together, a share of every one per step
        if (draws)
            progress_report(f.progress, 1, static_cast<int>(static_cast<double>(f.nrep) * k / (nT - 1)),
                            f.nrep, 0.0);
    }
}

// The multipliers, one per person per replicate in replicate order, drawn
// between one fetch and one store of R's generator state.
void draw_replicate_multipliers(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    f.nrep = *a.resample == 1 && *a.nsim > 1 ? *a.nsim - 1 : 0;
    if (f.nrep == 0) return;
    const long n = f.n;
    f.xi = fit_take<double>(f, static_cast<std::size_t>(n) * f.nrep);
    f.Astar = fit_take<double>(f, static_cast<std::size_t>(f.nT) * f.px * f.nrep);
    f.Ustar = fit_take<double>(f, static_cast<std::size_t>(f.pz) * f.nrep);
    f.Wtblock = fit_take<double>(f, static_cast<std::size_t>(f.pz) * n);
    GetRNGstate();
    for (int r = 0; r < f.nrep; ++r) {
        draw_multipliers(f.xi + n * r, static_cast<int>(n), 1);
        poll_interrupt(f, n);
    }
    PutRNGstate();
}

}  // namespace

void variance_and_influence(RecordFit& f) {
    const int nT = f.nT, n = f.n, px = f.px, np = f.np;
    const bool condS = f.betaest || f.hapsurv;
    f.replay = true;
    f.Gprop = fit_take<double>(f, static_cast<std::size_t>(nT) * np * px);
    f.e = fit_take<double>(f, static_cast<std::size_t>(n) * np);
    f.epart = fit_take<double>(f, static_cast<std::size_t>(n) * np);
    f.epshat = fit_take<double>(f, static_cast<std::size_t>(n) * np);
    f.Z = fit_take<double>(f, static_cast<std::size_t>(n) * px);
    f.psiblock = fit_take<double>(f, static_cast<std::size_t>(n) * px);
    f.scorevar = fit_take<double>(f, static_cast<std::size_t>(nT) * np);
    f.Sqq = fit_take<double>(f, static_cast<std::size_t>(np) * np);
    f.Seps = fit_take<double>(f, static_cast<std::size_t>(np) * np);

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
    if (*f.args->resample == 1) draw_replicate_multipliers(f);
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

// The observed statistics, the observed score process, and the resampled
// statistics of A from the replicate processes formed by the variance sweep.
void resampling(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, px = f.px, np = f.np, nsim = *a.nsim, trim = *a.trim;
    const long ld = nT;
    if (f.nrep == 0) {  // the generator state is still fetched and stored
        GetRNGstate();
        PutRNGstate();
    }
    const double t0 = a.times[0], tau = a.times[nT - 1];
    auto w = [&](int k) { return (a.times[k] - t0) / (tau - t0); };

    for (int k = 1; k < nT; ++k)
        for (int c = 0; c < px; ++c) {
            const double A = a.est[k + ld * (c + 1)], Atau = a.est[nT - 1 + ld * (c + 1)];
            raise_max(a.obsstat[c], std::fabs(A) / std::sqrt(a.estvar2[k + ld * (c + 1)]));
            raise_max(a.obsstat[px + c], std::fabs(A - w(k) * Atau));
        }
    if (f.estany)
        for (int k = 1; k < nT; ++k)
            for (int m = 0; m < np; ++m) {
                double U = f.last.Uproc[static_cast<long>(k) * np + m];
                if (trim > 0)
                    U = (trim < k && k < nT - trim)
                            ? U / std::sqrt(f.scorevar[static_cast<long>(k) * np + m])
                            : 0.0;
                a.scoreproc[k + ld * (m + 1)] = U;
            }
    if (f.nrep == 0 || nT < 2) return;
    const long R = f.nrep;
    const double* Atau = f.Astar + static_cast<long>(nT - 1) * px * R;
    for (int l = 1; l < nT; ++l) {
        const double* As = f.Astar + static_cast<long>(l) * px * R;
        for (int r = 1; r < nsim; ++r)
            for (int c = 0; c < px; ++c) {
                const double v = As[c + px * (r - 1)];
                raise_max(a.simstat[r + static_cast<long>(nsim) * (px + c)],
                          std::fabs(v - w(l) * Atau[c + px * (r - 1)]));
                raise_max(a.simstat[r + static_cast<long>(nsim) * c],
                          std::fabs(v) / std::sqrt(a.estvar2[l + ld * (c + 1)]));
            }
    }
}
