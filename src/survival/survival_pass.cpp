// One pass over the jump times: risk sets, the pair (or combination) weights
// given survival to just before t, the weighted least-squares increment dA of
// the cumulative coefficients, and the score and information increments of
// theta = (beta, gamma).  Also the frequencies and genotype terms that start
// every iteration.
#include <cmath>
#include <cstring>

#include "design/design_callbacks.h"
#include "genotype/genotype.h"
#include "genotype/pair_prior.h"
#include "survival/survival_fit.h"

double dot(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

void mat_vec(const double* M, int r, int c, const double* v, double* out) {
    for (int i = 0; i < r; ++i) out[i] = 0.0;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) out[i] += M[i + r * j] * v[j];
}

namespace {

void zero(double* p, long count) {
    if (count > 0) std::memset(p, 0, sizeof(double) * count);
}

// out (ng) = D' v, D = freqdesign ((nhap-1) x ng).
void design_transpose_times(const Fit& f, const double* v, double* out) {
    const double* D = f.args->freqdesign;
    for (int l = 0; l < f.ng; ++l) out[l] = dot(D + static_cast<long>(f.K) * l, v, f.K);
}

}  // namespace

// u = D gamma into logodds, f from u; U and I get D' sigma and D' (-H) D in
// the gamma block from the genotype likelihood at derivative level 3.
void frequencies_and_genotype_terms(Fit& f) {
    const SurvivalArgs& a = *f.args;
    const int K = f.K, ng = f.ng, off = f.off;
    const double* D = a.freqdesign;
    for (int k = 0; k < K; ++k) {
        double u = 0.0;
        for (int l = 0; l < ng; ++l) u += D[k + K * l] * VE(f.theta, off + l);
        a.logodds[k] = u;
    }
    freq_from_logodds(a.logodds, f.nhap, a.freq);

    zero(f.sigma, K);
    zero(f.H, static_cast<long>(K) * K);
    int level = 3;
    double loglik = 0.0;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &level, a.npersons, a.logodds, a.inbreed, &loglik,
                  f.sigma, f.personscore, f.H);
    double* Dsig = f.sums.G;  // the pair gradient's work vector, free here
    design_transpose_times(f, f.sigma, Dsig);
    for (int l = 0; l < ng; ++l) VE(f.U, off + l) = Dsig[l];
    for (int p = 0; p < ng; ++p)
        for (int q = 0; q < ng; ++q) {
            double s = 0.0;
            for (int l = 0; l < K; ++l)
                for (int m = 0; m < K; ++m) s += D[l + K * p] * f.H[l + K * m] * D[m + K * q];
            ME(f.I, off + p, off + q) = -s;
        }
}

// g_i = D' psi_i, psi_i the person's genotype score in the log-odds (level 2).
void person_genotype_scores(Fit& f) {
    const SurvivalArgs& a = *f.args;
    const int K = f.K;
    zero(f.sigma, K);
    zero(f.H, static_cast<long>(K) * K);
    for (int i = 0; i < f.n; ++i) vec_zeros(f.personscore[i]);
    int level = 2;
    double loglik = 0.0;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &level, a.npersons, a.logodds, a.inbreed, &loglik,
                  f.sigma, f.personscore, f.H);
    for (int i = 0; i < f.n; ++i)
        design_transpose_times(f, f.personscore[i]->entries, f.last.g + static_cast<long>(i) * f.ng);
}

namespace {

// Y_i = 1 exactly when one of person i's records covers t (entry < t <= exit);
// its covariate rows are that record's (the last such record in table order).
// The jumper is the last record in table order ending with an event at t; it
// stays the previous one when none does.
void risk_set(Fit& f, double t) {
    const SurvivalArgs& a = *f.args;
    StepTerms& st = f.step;
    for (int i = 0; i < f.n; ++i) st.Y[i] = 0;
    for (int k = 0; k < f.nrec; ++k) {
        if (!(a.entry[k] < t && t <= a.exit[k])) continue;
        const int p = a.id[k];
        st.Y[p] = 1;
        st.record[p] = k;
        if (a.exit[k] == t && a.status[k] == 1) f.jumper = p;
    }
}

// Person i's sums over its rows, then a_i, X-tilde_i, d_i, da_i, dXT and dXA.
void person_terms(Fit& f, int i, const int* pp, const double* Aprev, int iteration, int s) {
    const SurvivalArgs& a = *f.args;
    const int px = f.px, pz = f.pz, ng = f.ng, np = f.np, off = f.off;
    StepTerms& st = f.step;
    PersonSums& ps = f.sums;
    double* Xt = st.Xt + static_cast<long>(i) * px;
    double* d = st.d + static_cast<long>(i) * np;
    double* da = st.da + static_cast<long>(i) * np;
    double* dXT = st.dXT + static_cast<long>(i) * np * px;
    double* dXA = st.dXA + static_cast<long>(i) * px * px;
    zero(Xt, px);
    zero(d, np);
    zero(da, np);
    zero(dXT, static_cast<long>(np) * px);
    zero(dXA, static_cast<long>(px) * px);
    st.a[i] = 1.0;
    if (!st.Y[i]) return;

    ps.S0 = ps.S1 = 0.0;
    zero(ps.Gx, px);
    zero(ps.S1th, np);
    zero(ps.S0th, np);
    zero(ps.Hth, static_cast<long>(np) * px);
    zero(ps.S0A, px);
    zero(ps.HA, static_cast<long>(px) * px);
    const int k = st.record[i];
    for (int c = 0; c < ps.xrow->length; ++c) VE(ps.xrow, c) = a.xrec[k + static_cast<long>(f.nrec) * c];
    for (int c = 0; c < ps.zrow->length; ++c) VE(ps.zrow, c) = a.zrec[k + static_cast<long>(*a.zld) * c];

    const int m = a.npairs[i];
    const int rows = f.policy->rows_of(m);
    const double* x = ps.xh->entries;
    const double* z = ps.zh->entries;
    for (int r = 0; r < rows; ++r) {
        const double pi = f.policy->prior(pp, m, r, a.freq);
        double factor = 0.0;
        if (f.survgamma) {
            factor = f.policy->gradient_factor(pp, m, r, a.freq);
            const int* h = f.policy->gradient_pair(pp, m, r);
            pair_prior_logodds_gradient(h[0], h[1], a.freq, f.nhap, ps.q);
            design_transpose_times(f, ps.q, ps.G);
        }
        f.policy->designs(pp, m, r, ps.xrow, ps.zrow, ps.xh, ps.zh, a);
        const double rr = std::exp(dot(z, f.beta->entries, pz));
        double c = dot(x, Aprev, px);
        if (c < 0.0) c = 0.0;
        const double surv = std::exp(-c * rr);
        const double w = pi * surv;
        const double v = w * rr;
        if (w < 0.0) Rprintf(" it s i surv ph %d %d %d %lf %lf \n", iteration, s, i, w, pi);

        ps.S0 += w;
        ps.S1 += v;
        for (int l = 0; l < px; ++l) ps.Gx[l] += v * x[l];
        if (f.estbeta) {
            const double vb = v * (1.0 - c * rr), wb = -c * rr * w;
            for (int q = 0; q < pz; ++q) {
                ps.S1th[q] += vb * z[q];
                ps.S0th[q] += wb * z[q];
                for (int l = 0; l < px; ++l) ps.Hth[q * px + l] += vb * z[q] * x[l];
            }
        }
        if (f.survgamma) {
            // dw/dgamma = surv dpi/dgamma and dv/dgamma = surv r dpi/dgamma.
            const double wg = factor * surv, vg = wg * rr;
            for (int q = 0; q < ng; ++q) {
                ps.S1th[off + q] += vg * ps.G[q];
                ps.S0th[off + q] += wg * ps.G[q];
                for (int l = 0; l < px; ++l) ps.Hth[(off + q) * px + l] += vg * ps.G[q] * x[l];
            }
        }
        for (int l = 0; l < px; ++l) {
            ps.S0A[l] += -rr * w * x[l];
            for (int l2 = 0; l2 < px; ++l2) ps.HA[l * px + l2] += -rr * rr * w * x[l] * x[l2];
        }
    }

    const double S0 = ps.S0, S1 = ps.S1;
    st.a[i] = S0 / S1;
    for (int l = 0; l < px; ++l) Xt[l] = ps.Gx[l] / S0;
    for (int q = 0; q < np; ++q) {
        d[q] = ps.S1th[q] / S1 - ps.S0th[q] / S0;
        da[q] = (ps.S0th[q] * S1 - ps.S1th[q] * S0) / (S1 * S1);
        for (int l = 0; l < px; ++l)
            dXT[q * px + l] = ps.Hth[q * px + l] / S0 - (ps.S0th[q] / S0) * Xt[l];
    }
    for (int q = 0; q < px; ++q)
        for (int l = 0; l < px; ++l)
            dXA[q * px + l] = ps.HA[q * px + l] / S0 - (ps.S0A[q] / S0) * Xt[l];
}

// B = sum a_i Xt_i Xt_i', Binv, dA = Binv (a_j Xt_j), row s of est, and
// dLambda_i = Xt_i' dA.
void increment(Fit& f, int s) {
    const SurvivalArgs& a = *f.args;
    const int px = f.px, n = f.n, nT = f.nT;
    StepTerms& st = f.step;
    double* B = f.B->entries;
    zero(B, static_cast<long>(px) * px);
    for (int i = 0; i < n; ++i) {
        if (!st.Y[i]) continue;
        const double* Xt = st.Xt + static_cast<long>(i) * px;
        for (int c = 0; c < px; ++c)
            for (int r = 0; r < px; ++r) B[r + px * c] += st.a[i] * Xt[r] * Xt[c];
    }
    if (px > 0) invert_on_support(f.B, f.Binv);
    const int j = f.jumper;
    double* aX = f.work_px;
    for (int l = 0; l < px; ++l) aX[l] = st.a[j] * st.Xt[static_cast<long>(j) * px + l];
    mat_vec(f.Binv->entries, px, px, aX, f.dA->entries);
    for (int c = 0; c < px; ++c)
        a.est[s + nT * (c + 1)] = a.est[s - 1 + nT * (c + 1)] + VE(f.dA, c);
    for (int i = 0; i < n; ++i) st.lam[i] = dot(st.Xt + static_cast<long>(i) * px, f.dA->entries, px);
}

// E = sum d_i Xt_i', Es = E Binv, U += d_j - E dA; J, with element (m, k) =
// -dU_m/dtheta_k up to the mean-zero derivatives of d:
//   column k = sum_i d_i (dXT_ki' dA) + Es (a_j dXT_kj + da_jk Xt_j - M_k dA),
//   M_k = sum_i a_i (dXT_ki Xt_i' + Xt_i dXT_ki') + da_ik Xt_i Xt_i';
// I += J (symmetrised on request).
void score_and_information(Fit& f) {
    const SurvivalArgs& a = *f.args;
    const int px = f.px, np = f.np, n = f.n, j = f.jumper;
    StepTerms& st = f.step;
    const double* dA = f.dA->entries;
    zero(f.E, static_cast<long>(np) * px);
    for (int i = 0; i < n; ++i) {
        if (!st.Y[i]) continue;
        const double* Xt = st.Xt + static_cast<long>(i) * px;
        const double* d = st.d + static_cast<long>(i) * np;
        for (int c = 0; c < px; ++c)
            for (int m = 0; m < np; ++m) f.E[m + np * c] += d[m] * Xt[c];
    }
    // Es = E Binv
    const double* Binv = f.Binv->entries;
    for (int c = 0; c < px; ++c)
        for (int m = 0; m < np; ++m) {
            double s = 0.0;
            for (int l = 0; l < px; ++l) s += f.E[m + np * l] * Binv[l + px * c];
            f.Es[m + np * c] = s;
        }
    const double* dj = st.d + static_cast<long>(j) * np;
    for (int m = 0; m < np; ++m) {
        double EdA = 0.0;
        for (int c = 0; c < px; ++c) EdA += f.E[m + np * c] * dA[c];
        VE(f.U, m) += dj[m] - EdA;
    }

    // M_k dA and dXT_ki' dA
    zero(f.MdA, static_cast<long>(np) * px);
    for (int i = 0; i < n; ++i) {
        if (!st.Y[i]) continue;
        const double* Xt = st.Xt + static_cast<long>(i) * px;
        const double* dXT = st.dXT + static_cast<long>(i) * np * px;
        const double* da = st.da + static_cast<long>(i) * np;
        double* tau = st.tauT + static_cast<long>(i) * np;
        const double ai = st.a[i], lam = st.lam[i];
        for (int k = 0; k < np; ++k) {
            tau[k] = dot(dXT + k * px, dA, px);
            for (int l = 0; l < px; ++l)
                f.MdA[k * px + l] += ai * (dXT[k * px + l] * lam + Xt[l] * tau[k]) + da[k] * Xt[l] * lam;
        }
    }
    const double* Xtj = st.Xt + static_cast<long>(j) * px;
    const double* dXTj = st.dXT + static_cast<long>(j) * np * px;
    const double* daj = st.da + static_cast<long>(j) * np;
    for (int k = 0; k < np; ++k)
        for (int l = 0; l < px; ++l)
            f.col[k * px + l] = st.a[j] * dXTj[k * px + l] + daj[k] * Xtj[l] - f.MdA[k * px + l];

    for (int k = 0; k < np; ++k)
        for (int m = 0; m < np; ++m) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                if (st.Y[i]) s += st.d[static_cast<long>(i) * np + m] * st.tauT[static_cast<long>(i) * np + k];
            for (int l = 0; l < px; ++l) s += f.Es[m + np * l] * f.col[k * px + l];
            f.J[m + np * k] = s;
        }
    if (*a.symmetrize == 1)
        for (int k = 0; k < np; ++k)
            for (int m = 0; m < k; ++m) {
                const double avg = 0.5 * (f.J[m + np * k] + f.J[k + np * m]);
                f.J[m + np * k] = f.J[k + np * m] = avg;
            }
    for (long e = 0; e < static_cast<long>(np) * np; ++e) f.I->entries[e] += f.J[e];
}

// The last pass keeps, for step s: Uproc(s) = U; V_s (column k = P_k dA);
// R_s (column k = Q_k dA); A_theta through s; I_s; phi_i(s) = Binv a_i Xt_i;
// u_i(s) = d_i - E phi_i(s); dLambda_i(s); the jumper.
void keep_for_variance(Fit& f, int s) {
    const int px = f.px, np = f.np, n = f.n;
    StepTerms& st = f.step;
    LastPass& lp = f.last;
    const double* dA = f.dA->entries;
    const double* Binv = f.Binv->entries;
    for (int m = 0; m < np; ++m) lp.Uproc[static_cast<long>(s) * np + m] = VE(f.U, m);

    double* V = lp.V + static_cast<long>(s) * px * px;
    double* R = lp.R + static_cast<long>(s) * np * px;
    double* y = f.work_px;
    double* dtau = f.work_np;
    for (int k = 0; k < px; ++k) {
        zero(y, px);
        zero(dtau, np);
        for (int i = 0; i < n; ++i) {
            if (!st.Y[i]) continue;
            const double t = dot(st.dXA + (static_cast<long>(i) * px + k) * px, dA, px);
            const double* Xt = st.Xt + static_cast<long>(i) * px;
            for (int l = 0; l < px; ++l) y[l] += st.a[i] * Xt[l] * t;
            for (int m = 0; m < np; ++m) dtau[m] += st.d[static_cast<long>(i) * np + m] * t;
        }
        mat_vec(Binv, px, px, y, V + k * px);
        if (f.estany)
            for (int m = 0; m < np; ++m) {
                double s2 = 0.0;
                for (int l = 0; l < px; ++l) s2 += f.E[m + np * l] * V[k * px + l];
                R[m + np * k] = s2 - dtau[m];
            }
    }
    if (f.estany && np > 0) {
        double* dAth = f.dAth;
        for (int k = 0; k < np; ++k) mat_vec(Binv, px, px, f.col + k * px, dAth + k * px);
        for (long e = 0; e < static_cast<long>(px) * np; ++e) f.Athrun[e] += dAth[e];
    }
    std::memcpy(lp.Ath + static_cast<long>(s) * px * np, f.Athrun, sizeof(double) * px * np);
    std::memcpy(lp.Is + static_cast<long>(s) * np * np, f.I->entries, sizeof(double) * np * np);

    double* aX = f.work_px;
    for (int i = 0; i < n; ++i) {
        const double* Xt = st.Xt + static_cast<long>(i) * px;
        double* phi = lp.phi + (static_cast<long>(s) * n + i) * px;
        for (int l = 0; l < px; ++l) aX[l] = st.a[i] * Xt[l];
        mat_vec(Binv, px, px, aX, phi);
        if (f.estany) {
            double* u = lp.u + (static_cast<long>(s) * n + i) * np;
            for (int m = 0; m < np; ++m) {
                double Ephi = 0.0;
                for (int l = 0; l < px; ++l) Ephi += f.E[m + np * l] * phi[l];
                u[m] = st.d[static_cast<long>(i) * np + m] - Ephi;
            }
        }
        lp.dLam[static_cast<long>(s) * n + i] = st.lam[i];
    }
    lp.jumper[s] = f.jumper;
}

}  // namespace

void pass_over_jump_times(Fit& f, int iteration, bool last) {
    const SurvivalArgs& a = *f.args;
    const int nT = f.nT, px = f.px;
    zero(f.Athrun, static_cast<long>(px) * f.np);
    for (int s = 1; s < nT; ++s) {
        risk_set(f, a.times[s]);
        for (int c = 0; c < px; ++c) f.Aprev[c] = a.est[s - 1 + nT * (c + 1)];
        const int* pp = a.pairs;
        for (int i = 0; i < f.n; ++i) {
            person_terms(f, i, pp, f.Aprev, iteration, s);
            pp += 2 * a.npairs[i];
        }
        increment(f, s);
        if (f.estany) score_and_information(f);
        if (last) {
            if (s == 1 && f.estgamma) person_genotype_scores(f);
            keep_for_variance(f, s);
        }
    }
}
