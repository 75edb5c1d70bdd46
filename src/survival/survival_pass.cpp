// One pass over the jump times: risk sets, the pair (or combination) weights
// given survival to just before t, the weighted least-squares increment dA of
// the cumulative coefficients, and the score and information increments of
// theta = (beta, gamma).  Also the frequencies and genotype terms that start
// every iteration.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/design_callbacks.h"
#include "entries/genotype_entries.h"
#include "genotype/pair_prior.h"
#include "kit/person_rows.h"
#include "survival/survival_fit.h"
#include "toolkit/fit_report.h"
#include "toolkit/threads.h"

namespace {

// out (ng) = F' v, F = freqdesign (nlogodds x ng).
void design_transpose_times(const RecordFit& f, const double* v, double* out) {
    const double* F = f.args->freqdesign;
    for (int l = 0; l < f.size.ng; ++l) out[l] = dot(F + static_cast<long>(f.size.nlogodds) * l, v, f.size.nlogodds);
}

}  // namespace

// u = F gamma into logodds, the frequencies from u; U and I get F' sigma and
// F' (-H) F in the gamma block from the genotype likelihood at derivative
// level 3.
void frequencies_and_genotype_terms(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int nlogodds = f.size.nlogodds, ng = f.size.ng, off = f.size.off;
    const double* F = a.freqdesign;
    for (int k = 0; k < nlogodds; ++k) {
        double u = 0.0;
        for (int l = 0; l < ng; ++l) u += F[k + nlogodds * l] * VE(f.params.theta, off + l);
        a.logodds[k] = u;
    }
    freq_from_logodds(a.logodds, f.size.nhap, a.freq);
    mat_tvec(F, nlogodds, ng, a.freq, f.geno.Df);
    f.geno.freq_sum = 0.0;
    for (int k = 0; k < nlogodds; ++k) f.geno.freq_sum += a.freq[k];

    zero(f.geno.sigma, nlogodds);
    zero(f.geno.H, static_cast<long>(nlogodds) * nlogodds);
    int level = 3;
    double loglik = 0.0;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &level, a.npersons, a.logodds, a.inbreed, &loglik,
                  f.geno.sigma, f.geno.personscore, f.geno.H);
    double* Fsig = f.pass.ps.G;  // the pair gradient's work vector, free here
    design_transpose_times(f, f.geno.sigma, Fsig);
    for (int l = 0; l < ng; ++l) VE(f.params.U, off + l) = Fsig[l];
    for (int p = 0; p < ng; ++p)
        for (int q = 0; q < ng; ++q) {
            double s = 0.0;
            for (int l = 0; l < nlogodds; ++l)
                for (int m = 0; m < nlogodds; ++m)
                    s += F[l + nlogodds * p] * f.geno.H[l + nlogodds * m] * F[m + nlogodds * q];
            ME(f.params.I, off + p, off + q) = -s;
        }
}

// g_i = F' psi_i, psi_i the person's genotype score in the log-odds (level 2).
void person_genotype_scores(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int nlogodds = f.size.nlogodds;
    zero(f.geno.sigma, nlogodds);
    zero(f.geno.H, static_cast<long>(nlogodds) * nlogodds);
    for (int i = 0; i < f.size.n; ++i) vec_zeros(f.geno.personscore[i]);
    int level = 2;
    double loglik = 0.0;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &level, a.npersons, a.logodds, a.inbreed, &loglik,
                  f.geno.sigma, f.geno.personscore, f.geno.H);
    for (int i = 0; i < f.size.n; ++i)
        design_transpose_times(f, f.geno.personscore[i]->entries, f.last.g + static_cast<long>(i) * f.size.ng);
}


namespace {

// Row rw of design x, z into W, E, N and their derivatives in beta and in
// A(t-): the sums kit/person_rows.h's add_row forms, in the order of
// operations this engine's stored results were computed in (the row's
// factors w e (1 + q) and q w, with q = -max(x'A, 0) e).
void add_row_beta_and_A(PersonRowSums& sums, const RowShape& shape, const RowWeight& rw,
                        const double* x, const double* z) {
    const int px = shape.px, pz = shape.pz;
    const double e = rw.e, w = rw.w, we = rw.we;
    sums.W += w;
    sums.E += we;
    for (int l = 0; l < px; ++l) sums.N[l] += we * x[l];
    if (shape.beta) {
        const double web = we * (1.0 + rw.q), wb = rw.q * w;
        for (int q = 0; q < pz; ++q) {
            sums.dE[q] += web * z[q];
            sums.dW[q] += wb * z[q];
            for (int l = 0; l < px; ++l) sums.dN[q * px + l] += web * z[q] * x[l];
        }
    }
    for (int l = 0; l < px; ++l) {
        sums.dWA[l] += -e * w * x[l];
        for (int l2 = 0; l2 < px; ++l2) sums.dNA[l * px + l2] += -e * e * w * x[l] * x[l2];
    }
}

// Person i's sums over its rows into ps (kit/person_rows.h), then rho_i,
// Xbar_i, Zstar_i, drho_i, DX and DA into the person's own place in st.
// With a design row `xz`
// (px + pz) the designs are read from the tables into it, which touches
// nothing shared, so persons may be formed side by side; without, they come
// through row_designs (into design.xbuf and design.zbuf, evaluating calls
// where the tables are not filled).  Returns the work done, for the
// interrupt meter.
long person_terms_into(const PersonTermInputs& in, RecordDesign& design, PersonSums& ps, double* xz,
                       StepTerms& st, int i, int k, const double* Aprev, int iteration, int s) {
    const SurvivalArgs& a = in.a;
    const FitSizes& size = in.size;
    const int px = size.px, pz = size.pz, ng = size.ng, np = size.np;
    double* Xbar = st.Xbar + static_cast<long>(i) * px;
    double* Zstar = st.Zstar + static_cast<long>(i) * np;
    double* drho = st.drho + static_cast<long>(i) * np;
    double* DX = st.DX + static_cast<long>(i) * np * px;
    double* DA = st.DA + static_cast<long>(i) * px * px;
    zero(Xbar, px);
    zero(Zstar, np);
    zero(drho, np);
    zero(DX, static_cast<long>(np) * px);
    zero(DA, static_cast<long>(px) * px);
    st.rho[i] = 1.0;
    if (k < 0) return 0;

    const RowShape shape{px, pz, np, size.off, size.betaest};
    PersonRowSums& sums = ps.rows;
    clear_row_sums(sums, shape, true);
    const int m = a.npairs[i];
    const int* pp = a.pairs + 2 * static_cast<long>(design.pairstart[i]);
    const int rows = in.policy.rows_of(m);
    const double* x = xz ? xz : design.xbuf;
    const double* z = xz ? xz + px : design.zbuf;
    for (int r = 0; r < rows; ++r) {
        const double pi = in.policy.prior(pp, m, r, a.freq);
        double factor = 0.0;
        if (size.hapsurv) {
            factor = in.policy.gradient_factor(pp, m, r, a.freq);
            const int* h = in.policy.gradient_pair(pp, m, r);
            pair_prior_design_gradient(h[0], h[1], a.freq, size.nhap, a.freqdesign, size.ng,
                                       in.geno.Df, in.geno.freq_sum, ps.G);
        }
        if (xz) {
            const long row = design.rowstart[k] + r;
            for (int c = 0; c < px; ++c) xz[c] = design.xtab[row + design.ntab * c];
            for (int c = 0; c < pz; ++c) xz[px + c] = design.ztab[row + design.ntab * c];
        } else {
            row_designs(a, in.policy, size, design, ps, k, r);
        }
        const RowWeight rw = row_weight(x, px, Aprev, std::exp(dot(z, in.beta, pz)), pi);
        if (rw.w < 0.0 && !design.replay)
            Rprintf(" it s i surv ph %d %d %d %lf %lf \n", iteration, s, i, rw.w, pi);
        add_row_beta_and_A(sums, shape, rw, x, z);
        if (size.hapsurv) add_row_gamma(sums, shape, rw, factor, ps.G, ng, x, true);
    }
    PersonSummaries out{1.0, Xbar, ps.Xtil, Zstar, drho, DX, DA};
    person_summaries(sums, shape, out);
    st.rho[i] = out.rho;
    return static_cast<long>(rows) * (px + np) * (px + 1);
}

// The general persons at risk at step s formed on threads: only when
// their designs are all in the tables (no call to evaluate) and no prior is
// negative (nothing to print).
bool general_on_threads(const RecordFit& f) {
    if (f.size.threads < 2 || !(f.design.xgiven || f.design.replay) || !(f.design.zgiven || f.design.replay)) return false;
    const SurvivalArgs& a = *f.args;
    for (int i = 0; i < f.size.n; ++i) {
        if (f.design.kind[i] != GENERAL) continue;
        const int m = a.npairs[i];
        const int* pp = a.pairs + 2 * static_cast<long>(f.design.pairstart[i]);
        for (int r = 0; r < f.policy->rows_of(m); ++r)
            if (f.policy->prior(pp, m, r, a.freq) < 0.0) return false;
    }
    return true;
}

}  // namespace

std::size_t person_block_width(const FitSizes& size) {
    const std::size_t px = size.px, np = size.np;
    // whole cache lines, so that blocks formed side by side share none
    return thread_stride(px * px + np * px + np * px * px + np * np * px + px * px * px +
                         px * np * px);
}

PersonBlockSums person_block_sums_at(const FitSizes& size, double* at) {
    const std::size_t px = size.px, np = size.np;
    PersonBlockSums P;
    P.B = at;
    P.E = P.B + px * px;
    P.M = P.E + np * px;
    P.T = P.M + np * px * px;
    P.Y = P.T + np * np * px;
    P.Rd = P.Y + px * px * px;
    return P;
}

void person_terms(const PersonTermInputs& in, RecordDesign& design, PersonSums& ps, StepTerms& st, int i,
                  int k, const double* Aprev, int iteration, int s) {
    poll_interrupt(person_terms_into(in, design, ps, nullptr, st, i, k, Aprev, iteration, s));
}

namespace {

// A plain record coming into (sign +1) or leaving (-1) the risk set: with
// rho_i = 1/r, Xbar_i = r x, Zstar_i = z, drho_i = -z/r, DX_mi = r z_m x and
// DA_i = 0, its terms do not depend on A(t-) and enter the step sums as
// r x x' (B), r z_m x (E), r z_m x x' (M_m) and r z_m z_k x (T_mk).
void plain_record_change(RecordFit& f, int k, double sign) {
    const int px = f.size.px, pz = f.size.pz;
    const double r = sign * plain_designs(f, k);
    const double* x = f.design.xbuf;
    const double* z = f.design.zbuf;
    PlainSums& one = f.pass.one;
    for (int c = 0; c < px; ++c)
        if (x[c] != 0.0) one.carried[c] += sign > 0 ? 1 : -1;
    // Terms with a zero x[c] add nothing: skipped (a stratified fit's
    // designs are zero outside their stratum's block).
    for (int c = 0; c < px; ++c) {
        if (x[c] == 0.0) continue;
        for (int l = 0; l < px; ++l) one.B[l + px * c] += r * x[l] * x[c];
    }
    if (!f.size.betaest) return;
    for (int m = 0; m < pz; ++m) {
        const double rz = r * z[m];
        for (int c = 0; c < px; ++c) {
            if (x[c] == 0.0) continue;
            one.E[m + pz * c] += rz * x[c];
            for (int l = 0; l < px; ++l) one.M[(static_cast<long>(m) * px + c) * px + l] += rz * x[l] * x[c];
        }
        for (int q = 0; q < pz; ++q)
            for (int l = 0; l < px; ++l)
                if (x[l] != 0.0) one.T[(static_cast<long>(m) + pz * q) * px + l] += rz * z[q] * x[l];
    }
}

// The step sums start from the plain running sums.
void start_step_sums(const FitSizes& size, RecordPass& pass) {
    const int px = size.px, pz = size.pz, np = size.np;
    StepSums& ss = pass.sums;
    const PlainSums& one = pass.one;
    std::memcpy(pass.B->entries, one.B, sizeof(double) * px * px);
    zero(ss.E, static_cast<long>(np) * px);
    zero(ss.M, static_cast<long>(np) * px * px);
    zero(ss.T, static_cast<long>(np) * np * px);
    zero(ss.Y, static_cast<long>(px) * px * px);
    zero(ss.Rd, static_cast<long>(px) * np * px);
    zero(ss.aXj, px);
    zero(ss.dj, np);
    zero(ss.colj, static_cast<long>(np) * px);
    for (int c = 0; c < px; ++c) {
        if (one.carried[c]) continue;
        for (int l = 0; l < px; ++l) pass.B->entries[l + px * c] = pass.B->entries[c + px * l] = 0.0;
    }
    if (!size.betaest) return;
    for (int c = 0; c < px; ++c)
        for (int m = 0; m < pz; ++m) ss.E[m + np * c] = one.carried[c] ? one.E[m + pz * c] : 0.0;
    for (int m = 0; m < pz; ++m)
        for (int c = 0; c < px; ++c)
            for (int l = 0; l < px; ++l) {
                const long e = (static_cast<long>(m) * px + c) * px + l;
                ss.M[e] = one.carried[c] && one.carried[l] ? one.M[e] : 0.0;
            }
    for (int q = 0; q < pz; ++q)
        for (int m = 0; m < pz; ++m)
            for (int l = 0; l < px; ++l)
                ss.T[(static_cast<long>(m) + np * q) * px + l] =
                    one.carried[l] ? one.T[(static_cast<long>(m) + pz * q) * px + l] : 0.0;
}

// to += from, for the sums of a block of persons.
void add_block(const FitSizes& size, const PersonBlockSums& from, const PersonBlockSums& to) {
    const long px = size.px, np = size.np;
    const double* src[] = {from.B, from.E, from.M, from.T, from.Y, from.Rd};
    double* dst[] = {to.B, to.E, to.M, to.T, to.Y, to.Rd};
    const long length[] = {px * px, np * px, np * px * px, np * np * px, px * px * px, px * np * px};
    for (int a = 0; a < 6; ++a)
        for (long e = 0; e < length[a]; ++e) dst[a][e] += src[a][e];
}

// Person i's terms (formed in f.pass.step) into the sums P of a block of persons
// (or of the step): B, then E, M, T, Y and Rd laid out as in StepSums.
void add_person(const FitSizes& size, const StepTerms& st, int i, const PersonBlockSums& P) {
    const int px = size.px, np = size.np;
    const double rho_i = st.rho[i];
    const double* Xbar = st.Xbar + static_cast<long>(i) * px;
    const double* Zstar = st.Zstar + static_cast<long>(i) * np;
    const double* drho = st.drho + static_cast<long>(i) * np;
    const double* DX = st.DX + static_cast<long>(i) * np * px;
    const double* DA = st.DA + static_cast<long>(i) * px * px;
    double* B = P.B;
    for (int c = 0; c < px; ++c)
        for (int r = 0; r < px; ++r) B[r + px * c] += rho_i * Xbar[r] * Xbar[c];
    for (int c = 0; c < px; ++c)
        for (int m = 0; m < np; ++m) P.E[m + np * c] += Zstar[m] * Xbar[c];
    for (int k = 0; k < np; ++k) {
        const double* t = DX + k * px;
        double* Mk = P.M + static_cast<long>(k) * px * px;
        for (int c = 0; c < px; ++c)
            for (int l = 0; l < px; ++l)
                Mk[l + px * c] += rho_i * (t[l] * Xbar[c] + Xbar[l] * t[c]) + drho[k] * Xbar[l] * Xbar[c];
        for (int m = 0; m < np; ++m)
            for (int l = 0; l < px; ++l) P.T[(static_cast<long>(m) + np * k) * px + l] += Zstar[m] * t[l];
    }
    for (int k = 0; k < px; ++k) {
        const double* t = DA + k * px;
        double* Yk = P.Y + static_cast<long>(k) * px * px;
        double* Rk = P.Rd + static_cast<long>(k) * np * px;
        for (int c = 0; c < px; ++c) {
            for (int l = 0; l < px; ++l) Yk[l + px * c] += rho_i * Xbar[l] * t[c];
            for (int m = 0; m < np; ++m) Rk[m + np * c] += Zstar[m] * t[c];
        }
    }
}

// The step's own sums, where add_person writes for the scanned persons.
PersonBlockSums step_sums(RecordPass& pass) {
    const StepSums& ss = pass.sums;
    return PersonBlockSums{pass.B->entries, ss.E, ss.M, ss.T, ss.Y, ss.Rd};
}

// The general persons at risk at step s in blocks of f.size.block_persons
// (positions in rs.general), side by side when `threaded`: each block's
// persons formed (each person's terms in its own place in f.pass.step) and
// gathered into the block's own sums, which are then added to the step's
// in block order.  Returns the work done.
long general_persons(RecordFit& f, int iteration, int s, bool threaded) {
    const RiskSet& rs = f.risk;
    const int px = f.size.px, pz = f.size.pz, blocks = (rs.n_general + f.size.block_persons - 1) / f.size.block_persons;
    long work = 0;
    for (int u = 0; u < rs.n_general; ++u)
        work += static_cast<long>(f.policy->rows_of(f.args->npairs[rs.general[u]])) *
                (px + f.size.np) * (px + 1 + f.size.np);
    const std::size_t width = person_block_width(f.size);
    const PersonTermInputs in = person_term_inputs(f);
    parallel_for(blocks, 1, threaded && work > threads_worth_units, [&](int b) {
        double* at = f.pass.block_sums + width * b;
        std::memset(at, 0, sizeof(double) * width);
        const PersonBlockSums P = person_block_sums_at(f.size, at);
        const int t = thread_slot();
        // designs read from the tables into the thread's own row when threaded
        PersonSums& ps = threaded ? f.pass.thread_ps[t * thread_record_stride<PersonSums>()] : f.pass.ps;
        double* xz = threaded ? f.pass.thread_xz + t * thread_stride(px + pz) : nullptr;
        const int u1 = std::min(rs.n_general, (b + 1) * f.size.block_persons);
        for (int u = b * f.size.block_persons; u < u1; ++u) {
            const int i = rs.general[u];
            person_terms_into(in, f.design, ps, xz, f.pass.step, i, rs.record[i], f.pass.Aprev, iteration, s);
            add_person(f.size, f.pass.step, i, P);
        }
    });
    const PersonBlockSums own = step_sums(f.pass);
    for (int b = 0; b < blocks; ++b) add_block(f.size, person_block_sums_at(f.size, f.pass.block_sums + width * b), own);
    return work;
}

// A jumper's rho_j Xbar_j, Zstar_j and rho_j DX_kj + drho_jk Xbar_j.
void add_jumper(RecordFit& f, int j) {
    const int px = f.size.px, np = f.size.np, pz = f.size.pz;
    StepSums& ss = f.pass.sums;
    const int k = f.risk.record[j];
    if (k < 0) return;  // not at risk: zero terms
    if (f.design.kind[j] == PLAIN) {
        plain_designs(f, k);
        for (int l = 0; l < px; ++l) ss.aXj[l] += f.design.xbuf[l];
        if (f.size.betaest)
            for (int m = 0; m < pz; ++m) ss.dj[m] += f.design.zbuf[m];
        return;
    }
    const StepTerms& st = f.pass.step;
    const double rho_j = st.rho[j];
    const double* Xbar = st.Xbar + static_cast<long>(j) * px;
    const double* Zstar = st.Zstar + static_cast<long>(j) * np;
    const double* drho = st.drho + static_cast<long>(j) * np;
    const double* DX = st.DX + static_cast<long>(j) * np * px;
    for (int l = 0; l < px; ++l) ss.aXj[l] += rho_j * Xbar[l];
    for (int m = 0; m < np; ++m) ss.dj[m] += Zstar[m];
    for (int q = 0; q < np; ++q)
        for (int l = 0; l < px; ++l) ss.colj[q * px + l] += rho_j * DX[q * px + l] + drho[q] * Xbar[l];
}

// Binv, dA = Binv sum_j rho_j Xbar_j and row s of est.
void increment(const FitSizes& size, const SurvivalArgs& a, RecordPass& pass, int s) {
    const int px = size.px, T = size.T;
    if (px > 0) invert_on_support(pass.B, pass.Binv);
    mat_vec(pass.Binv->entries, px, px, pass.sums.aXj, pass.dA->entries);
    for (int c = 0; c < px; ++c)
        a.est[s + T * (c + 1)] = a.est[s - 1 + T * (c + 1)] + VE(pass.dA, c);
}

// Es = E Binv, U += sum_j Zstar_j - E dA; J, with element (m, k) = -dU_m/dtheta_k
// up to the mean-zero derivatives of Zstar:
//   column k = T_k dA + Es (sum_j (rho_j DX_kj + drho_jk Xbar_j) - M_k dA);
// I += J (symmetrised on request).
void score_and_information(const FitSizes& size, const SurvivalArgs& a, RecordPass& pass,
                           RecordParameters& par) {
    const int px = size.px, np = size.np;
    const StepSums& ss = pass.sums;
    const double* dA = pass.dA->entries;
    const double* Binv = pass.Binv->entries;
    for (int c = 0; c < px; ++c)
        for (int m = 0; m < np; ++m) {
            double s = 0.0;
            for (int l = 0; l < px; ++l) s += ss.E[m + np * l] * Binv[l + px * c];
            pass.Es[m + np * c] = s;
        }
    for (int m = 0; m < np; ++m) {
        double EdA = 0.0;
        for (int c = 0; c < px; ++c) EdA += ss.E[m + np * c] * dA[c];
        VE(par.U, m) += ss.dj[m] - EdA;
    }
    for (int k = 0; k < np; ++k) {
        mat_vec(ss.M + static_cast<long>(k) * px * px, px, px, dA, pass.work_px);
        for (int l = 0; l < px; ++l) pass.col[k * px + l] = ss.colj[k * px + l] - pass.work_px[l];
    }
    for (int k = 0; k < np; ++k)
        for (int m = 0; m < np; ++m) {
            double s = dot(ss.T + (static_cast<long>(m) + np * k) * px, dA, px);
            for (int l = 0; l < px; ++l) s += pass.Es[m + np * l] * pass.col[k * px + l];
            pass.J[m + np * k] = s;
        }
    // Asked for (symmetrize = 1): the step's information is not symmetric
    // away from the solution (it is the derivative of estimating equations,
    // not of a likelihood); averaging it with its transpose gives Newton
    // steps on a symmetric matrix, at the cost of exact Newton steps.
    if (*a.symmetrize == 1)
        for (int k = 0; k < np; ++k)
            for (int m = 0; m < k; ++m) {
                const double avg = 0.5 * (pass.J[m + np * k] + pass.J[k + np * m]);
                pass.J[m + np * k] = pass.J[k + np * m] = avg;
            }
    for (long e = 0; e < static_cast<long>(np) * np; ++e) par.I->entries[e] += pass.J[e];
}

// The last pass keeps, for step s: Uproc(s) = U; V_s (column k = Binv Y_k
// dA); R_s (column k = E V_s[, k] - Rd_k dA); A_theta through s; I_s; Binv;
// E; the jumper.
void keep_for_variance(const FitSizes& size, const RecordParameters& par, RecordPass& pass,
                       LastPass& last, int s, int jumper) {
    const int px = size.px, np = size.np;
    const StepSums& ss = pass.sums;
    LastPass& lp = last;
    const double* dA = pass.dA->entries;
    const double* Binv = pass.Binv->entries;
    const long pp = static_cast<long>(px) * px, npx = static_cast<long>(np) * px;
    for (int m = 0; m < np; ++m) lp.Uproc[s * np + m] = VE(par.U, m);
    double* V = lp.V + s * pp;
    double* R = lp.R + s * npx;
    for (int k = 0; k < px; ++k) {
        mat_vec(ss.Y + k * pp, px, px, dA, pass.work_px);
        mat_vec(Binv, px, px, pass.work_px, V + k * px);
        if (size.estany) {
            mat_vec(ss.Rd + k * npx, np, px, dA, pass.work_np);
            for (int m = 0; m < np; ++m) {
                double EV = 0.0;
                for (int l = 0; l < px; ++l) EV += ss.E[m + np * l] * V[k * px + l];
                R[m + np * k] = EV - pass.work_np[m];
            }
        }
    }
    if (size.estany && np > 0) {
        for (int k = 0; k < np; ++k) {
            mat_vec(Binv, px, px, pass.col + k * px, pass.work_px);
            for (int l = 0; l < px; ++l) pass.Athrun[l + px * k] += pass.work_px[l];
        }
    }
    std::memcpy(lp.Ath + s * px * np, pass.Athrun, sizeof(double) * px * np);
    std::memcpy(lp.Is + s * np * np, par.I->entries, sizeof(double) * np * np);
    std::memcpy(lp.Binv + s * pp, Binv, sizeof(double) * pp);
    std::memcpy(lp.E + s * npx, ss.E, sizeof(double) * npx);
    std::memcpy(lp.dA + s * px, dA, sizeof(double) * px);
    lp.jumper[s] = jumper;
}

}  // namespace

void pass_over_jump_times(RecordFit& f, int iteration, bool last) {
    const SurvivalArgs& a = *f.args;
    const int T = f.size.T, px = f.size.px;
    RiskSet& rs = f.risk;
    zero(f.pass.Athrun, static_cast<long>(px) * f.size.np);
    PlainSums& one = f.pass.one;
    zero(one.B, static_cast<long>(px) * px);
    zero(one.E, static_cast<long>(f.size.pz) * px);
    zero(one.M, static_cast<long>(f.size.pz) * px * px);
    zero(one.T, static_cast<long>(f.size.pz) * f.size.pz * px);
    for (int c = 0; c < px; ++c) one.carried[c] = 0;
    risk_set_start(f.size, rs);
    const bool threaded = general_on_threads(f);
    for (int s = 1; s < T; ++s) {
        risk_set_step(a, f.size, f.design, rs, s, PlainListener{plain_record_change, &f});
        for (int c = 0; c < px; ++c) f.pass.Aprev[c] = a.est[s - 1 + T * (c + 1)];
        start_step_sums(f.size, f.pass);
        poll_interrupt(general_persons(f, iteration, s, threaded));
        const PersonBlockSums own = step_sums(f.pass);
        for (int u = 0; u < rs.n_scanned; ++u) {
            const int i = rs.scanned[u];
            person_terms(person_term_inputs(f), f.design, f.pass.ps, f.pass.step, i, rs.record[i], f.pass.Aprev,
                         iteration, s);
            add_person(f.size, f.pass.step, i, own);
        }
        for (int u = 0; u < rs.n_jumpers; ++u) add_jumper(f, rs.jumpers[u]);
        report_where(stage_time, iteration, s, a.times[s]);
        increment(f.size, *f.args, f.pass, s);
        if (f.size.estany) score_and_information(f.size, *f.args, f.pass, f.params);
        if (last) {
            if (s == 1 && f.size.freqest) person_genotype_scores(f);
            keep_for_variance(f.size, f.params, f.pass, f.last, s, rs.jumper);
        }
    }
}
