// Influence terms and robust variances from what the last pass kept, the
// parameter outputs, and the supremum tests with Gaussian multipliers.
#include <cmath>
#include <cstring>

#include "survival/survival_fit.h"

namespace {

long at(long s, long i, long n, long len) { return (s * n + i) * len; }

// A running maximum raised only by a larger candidate (a NaN never wins).
void raise_max(double& held, double candidate) {
    if (candidate > held) held = candidate;
}

// G(k) = sum_{l >= k} R_l P(k, l), P(k, k) = Id,
// P(k, l) = (Id - V_k)(Id - V_{k+1}) ... (Id - V_{l-1}).
void score_propagation(Fit& f) {
    const int nT = f.nT, px = f.px, np = f.np;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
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
        }
    }
}

// Residual pass over k = 1 .. nT-1: the score influence e_i and its partial
// values W_i(k) through q = u_i(k) + G(k) phi_i(k), the sum of q q' over the
// jumps, and psiA_i(k) = sum_{l <= k} dM_i(l) K(l, k)' phi_i(l) with
// dM = dN - dLambda, K(k, k) = Id - V_k and
// K(l, k) = (Id - V_{l+1}) ... (Id - V_k) for l < k.  The running
// Z_i(k) = (Id - V_k)' Z_i(k-1) + dM_i(k) phi_i(k) gives
// psiA_i(k) = Z_i(k) - dM_i(k) V_k' phi_i(k) in one sweep.
void residual_pass(Fit& f, bool condS) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, n = f.n, px = f.px, np = f.np, ng = f.ng, off = f.off;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
    const LastPass& lp = f.last;
    double* Z = f.Zrun;
    double* q = f.work_np;
    double* t1 = f.work_px;
    double* t2 = f.work_px2;
    for (int k = 1; k < nT; ++k) {
        a.est[k] = a.estvar[k] = a.estvar2[k] = a.scoreproc[k] = a.times[k];
        const double* G = f.Gprop + k * npx;
        const double* V = lp.V + k * pp;
        const int jk = lp.jumper[k];
        for (int i = 0; i < n; ++i) {
            const double* phi = lp.phi + at(k, i, n, px);
            const double dLam = lp.dLam[static_cast<long>(k) * n + i];
            const double dM = (i == jk ? 1.0 : 0.0) - dLam;
            double* e = f.e + static_cast<long>(i) * np;
            double* W = f.W + at(k, i, n, np);
            if (condS) {
                const double* u = lp.u + at(k, i, n, np);
                mat_vec(G, np, px, phi, q);
                for (int m = 0; m < np; ++m) q[m] += u[m];
                if (i == jk) {
                    for (int c = 0; c < np; ++c)
                        for (int m = 0; m < np; ++m) f.Sqq[m + np * c] += q[m] * q[c];
                    for (int m = 0; m < np; ++m) e[m] += q[m];
                }
                for (int m = 0; m < np; ++m) e[m] -= dLam * q[m];
                std::memcpy(W, e, sizeof(double) * np);
            }
            const double* g = lp.g + static_cast<long>(i) * ng;
            if (f.estgamma && k == 1)
                for (int c = 0; c < ng; ++c)
                    for (int m = 0; m < ng; ++m) f.Sqq[(off + m) + np * (off + c)] += g[m] * g[c];

            double* Zi = Z + static_cast<long>(i) * px;
            for (int c = 0; c < px; ++c) t1[c] = Zi[c] - dot(V + px * c, Zi, px);
            for (int c = 0; c < px; ++c) Zi[c] = t1[c] + dM * phi[c];
            for (int c = 0; c < px; ++c) t2[c] = dot(V + px * c, phi, px);
            double* psi = f.psi + at(k, i, n, px);
            for (int c = 0; c < px; ++c) psi[c] = Zi[c] - dM * t2[c];

            if (*a.residflag == 1) a.resid[k + static_cast<long>(nT) * i] = dM;
            if (f.estgamma) {
                for (int m = 0; m < ng; ++m) W[off + m] += g[m];
                if (k == nT - 1)
                    for (int m = 0; m < ng; ++m) e[off + m] += g[m];
            }
        }
    }
}

// out = Hinv S Hinv' (np x np), the sandwich.
void sandwich(Fit& f, const double* S, double* out) {
    const int np = f.np;
    const double* H = f.Hinv->entries;
    double* T = f.work_npnp;
    for (int c = 0; c < np; ++c)
        for (int r = 0; r < np; ++r) {
            double s = 0.0;
            for (int t = 0; t < np; ++t) s += H[r + np * t] * S[t + np * c];
            T[r + np * c] = s;
        }
    for (int c = 0; c < np; ++c)
        for (int r = 0; r < np; ++r) {
            double s = 0.0;
            for (int t = 0; t < np; ++t) s += T[r + np * t] * H[c + np * t];
            out[r + np * c] = s;
        }
}

// epshat_i = Hinv e_i and its outer-product sum; psi_i(k) = psiA_i(k) +
// A_theta(k) epshat_i with the variance of A at t_k; Wt_i(k) = W_i(k) -
// I_k epshat_i with its variance scorevar(k); the iid outputs.
void influence_terms(Fit& f) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, n = f.n, px = f.px, np = f.np, pz = f.pz;
    const LastPass& lp = f.last;
    if (f.estany)
        for (int i = 0; i < n; ++i) {
            double* eps = f.epshat + static_cast<long>(i) * np;
            mat_vec(f.Hinv->entries, np, np, f.e + static_cast<long>(i) * np, eps);
            for (int c = 0; c < np; ++c)
                for (int m = 0; m < np; ++m) f.Seps[m + np * c] += eps[m] * eps[c];
        }
    double* var = f.work_px;
    double* t = f.work_np;
    for (int k = 1; k < nT; ++k) {
        for (int c = 0; c < px; ++c) var[c] = 0.0;
        const double* Ath = lp.Ath + static_cast<long>(k) * px * np;
        const double* Ik = lp.Is + static_cast<long>(k) * np * np;
        double* sv = f.scorevar + static_cast<long>(k) * np;
        for (int i = 0; i < n; ++i) {
            const double* eps = f.epshat + static_cast<long>(i) * np;
            double* psi = f.psi + at(k, i, n, px);
            for (int c = 0; c < px; ++c) {
                for (int m = 0; m < np; ++m) psi[c] += Ath[c + px * m] * eps[m];
                var[c] += psi[c] * psi[c];
            }
            if (*a.iidflag == 1) {
                for (int c = 0; c < px; ++c)
                    a.iidest[k + static_cast<long>(nT) * (c + static_cast<long>(px) * i)] = psi[c];
                if (k == 1 && f.estbeta)
                    for (int m = 0; m < pz; ++m) a.iidbeta[i + static_cast<long>(n) * m] = eps[m];
            }
            if (f.estany) {
                double* W = f.W + at(k, i, n, np);
                mat_vec(Ik, np, np, eps, t);
                for (int m = 0; m < np; ++m) {
                    W[m] -= t[m];
                    sv[m] += W[m] * W[m];
                }
            }
        }
        for (int c = 0; c < px; ++c)
            a.estvar[k + static_cast<long>(nT) * (c + 1)] =
                a.estvar2[k + static_cast<long>(nT) * (c + 1)] = var[c];
    }
}

}  // namespace

void variance_and_influence(Fit& f) {
    const int nT = f.nT, n = f.n, px = f.px, np = f.np;
    const bool condS = f.estbeta || f.survgamma;
    f.Gprop = fit_take<double>(f, static_cast<std::size_t>(nT) * np * px);
    f.e = fit_take<double>(f, static_cast<std::size_t>(n) * np);
    f.epshat = fit_take<double>(f, static_cast<std::size_t>(n) * np);
    f.W = fit_take<double>(f, static_cast<std::size_t>(nT) * n * np);
    f.psi = fit_take<double>(f, static_cast<std::size_t>(nT) * n * px);
    f.scorevar = fit_take<double>(f, static_cast<std::size_t>(nT) * np);
    f.Sqq = fit_take<double>(f, static_cast<std::size_t>(np) * np);
    f.Seps = fit_take<double>(f, static_cast<std::size_t>(np) * np);
    f.Zrun = fit_take<double>(f, static_cast<std::size_t>(n) * px);

    if (condS) score_propagation(f);
    residual_pass(f, condS);
    if (f.estany) {
        sandwich(f, f.Sqq, f.work_npnp2);
        std::memcpy(f.Sqq, f.work_npnp2, sizeof(double) * np * np);
    }
    influence_terms(f);
}

void parameter_outputs(Fit& f) {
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
    if (f.estgamma)
        for (int k = 0; k < f.ng; ++k) a.gamma[k] = VE(f.theta, f.off + k);
}

void resampling(Fit& f) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, n = f.n, px = f.px, np = f.np, pz = f.pz, nsim = *a.nsim;
    const int trim = *a.trim;
    const long ld = nT;
    GetRNGstate();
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

    double* xi = fit_take<double>(f, static_cast<std::size_t>(n));
    double* Astar = fit_take<double>(f, static_cast<std::size_t>(nT) * px);
    double* Ustar = fit_take<double>(f, static_cast<std::size_t>(nT) * pz);
    for (int r = 1; r < nsim; ++r) {
        for (int i = 0; i < n; ++i) xi[i] = norm_rand();
        for (int k = 1; k < nT; ++k) {
            double* As = Astar + static_cast<long>(k) * px;
            double* Us = Ustar + static_cast<long>(k) * pz;
            for (int c = 0; c < px; ++c) As[c] = 0.0;
            for (int m = 0; m < pz; ++m) Us[m] = 0.0;
            for (int i = 0; i < n; ++i) {
                const double* psi = f.psi + at(k, i, n, px);
                for (int c = 0; c < px; ++c) As[c] += xi[i] * psi[c];
                if (f.estbeta) {
                    const double* Wt = f.W + at(k, i, n, np);
                    for (int m = 0; m < pz; ++m) Us[m] += xi[i] * Wt[m];
                }
            }
        }
        const double* Atau = Astar + static_cast<long>(nT - 1) * px;
        for (int l = 1; l < nT; ++l) {
            const double* As = Astar + static_cast<long>(l) * px;
            for (int c = 0; c < px; ++c) {
                raise_max(a.simstat[r + static_cast<long>(nsim) * (px + c)],
                          std::fabs(As[c] - w(l) * Atau[c]));
                raise_max(a.simstat[r + static_cast<long>(nsim) * c],
                          std::fabs(As[c]) / std::sqrt(a.estvar2[l + ld * (c + 1)]));
            }
            if (!f.estbeta) continue;
            const double* Us = Ustar + static_cast<long>(l) * pz;
            for (int m = 0; m < pz; ++m) {
                double v;
                if (trim < 1) v = Us[m];
                else if (trim < l && l < nT - trim)
                    v = Us[m] / std::sqrt(f.scorevar[static_cast<long>(l) * np + m]);
                else continue;
                raise_max(a.simscorestat[r + static_cast<long>(nsim) * m], std::fabs(v));
                if (r <= 49) a.simscoreproc[l + ld * (m + static_cast<long>(pz) * (r - 1))] = v;
            }
        }
    }
    PutRNGstate();
}
