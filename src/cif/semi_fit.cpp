// Cumulative incidence regression with time-varying effects A(t) of x(h) and
// constant effects gamma of z(h) t^p.  The estimating equations are
//   sum_i DA_i r_i(t_s) = 0 at every grid time t_s,
//   sum_s dt_s sum_i DG_i r_i(t_s) = 0,
// with r_i = Delta_i / G_i - F_i.  Each iteration takes a Gauss-Newton step
// dA_s per time with gamma held, then one profile step for gamma pooling the
// times, and corrects the A steps for it.
#include <algorithm>
#include <cmath>

#include "cif/cif_fits.h"
#include "cif/incidence.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"
#include "toolkit/threads.h"

namespace {

struct Work {
    PairRows rows;
    int pz;
    matrix* DA;      // n x px
    matrix* DG;      // n x pz
    FrequencySlopes dFq;  // dF_i / d(haplotype parameters), final iteration
    matrix* XtX;     // px x px and its inverse
    matrix* XtXinv;
    matrix* C;       // px x pz, DA'DG
    matrix* K;       // px x pz, XtXinv C
    matrix** H;      // per time, pz x px, K'
    matrix** MA;     // per time, px x q
    matrix* dA;      // T x px, the Gauss-Newton steps of A
    matrix* GG;      // pz x pz scratch
    matrix* Igam;    // pz x pz and its inverse
    matrix* Igaminv;
    matrix* Mgam;    // pz x q
    matrix* Gq;      // pz x q scratch
    matrix* psi;     // n x px, rows XtXinv DA_i r_i
    matrix* psiC;    // n x pz, rows C' psi_i
    matrix* Ugamc;   // nclust x pz, the clusters' gamma terms
    matrix* a;       // nclust x q, frequency iid terms
    matrix* E;       // nclust x px scratch
    matrix* Eq;      // nclust x px scratch
    matrix** iid;    // per cluster T x px: accumulated A terms, then the iid terms
    vector* A;       // px
    vector* gamma;   // pz
    vector* dgamma;
    vector* Ugam;
    vector* tfac;    // pz, t^p of the time powers
    vector* r;       // n
    vector* px1;     // px scratch
    vector* px2;
    vector* pz1;     // pz scratch
    vector* pz2;
};

Work allocate(const SemiArgs& a, const PairRows& rows) {
    const CifData& d = a.d;
    const int px = d.px, pz = a.z.pz, q = d.q, T = d.T;
    Work w{};
    w.rows = rows;
    w.pz = pz;
    w.DA = new_matrix(d.n, px);
    w.psi = new_matrix(d.n, px);
    w.DG = new_matrix(d.n, pz);
    w.psiC = new_matrix(d.n, pz);
    w.XtX = new_matrix(px, px);
    w.XtXinv = new_matrix(px, px);
    w.C = new_matrix(px, pz);
    w.K = new_matrix(px, pz);
    w.dA = new_matrix(T, px);
    w.GG = new_matrix(pz, pz);
    w.Igam = new_matrix(pz, pz);
    w.Igaminv = new_matrix(pz, pz);
    w.Ugamc = new_matrix(d.nclust, pz);
    w.E = new_matrix(d.nclust, px);
    w.Eq = new_matrix(d.nclust, px);
    w.H = scratch<matrix*>(T);
    for (int s = 0; s < T; ++s) w.H[s] = new_matrix(pz, px);
    if (!d.freqfixed) {
        w.dFq = frequency_slopes(rows, d.n, q);
        w.Mgam = new_matrix(pz, q);
        w.Gq = new_matrix(pz, q);
        w.MA = scratch<matrix*>(T);
        for (int s = 0; s < T; ++s) w.MA[s] = new_matrix(px, q);
        w.a = frequency_iid(d);
    }
    w.iid = iid_records(d.nclust, T, px);
    w.A = new_vector(px);
    w.px1 = new_vector(px);
    w.px2 = new_vector(px);
    w.gamma = new_vector(pz);
    w.dgamma = new_vector(pz);
    w.Ugam = new_vector(pz);
    w.tfac = new_vector(pz);
    w.pz1 = new_vector(pz);
    w.pz2 = new_vector(pz);
    w.r = new_vector(d.n);
    return w;
}

// Effective time powers, fixed at entry: within 1e-4 of the link's default (1
// for link 1, 0 for link 2) every power counts as exactly the default, so that
// powers that went through a printed, rounded form still give the default
// model (b t, or b), which is what the tests of constant effects compare with.
void time_powers(const SemiArgs& a, double* power) {
    const int pz = a.z.pz;
    const double dflt = a.d.link == 1 ? 1.0 : 0.0;
    bool custom = false;
    if (a.d.link == 1 || a.d.link == 2)
        for (int l = 0; l < pz; ++l) custom = custom || std::fabs(a.tpow[l] - dflt) > 1e-4;
    for (int l = 0; l < pz; ++l) power[l] = custom ? a.tpow[l] : dflt;
}

struct Step {
    int it;
    bool final;
};

// Time s of one iteration: the person terms, the step dA_s, and this time's
// share of the gamma information Igam and score Ugam; in the final iteration
// also the frequency sensitivities and the clusters' terms.
void time_step(const SemiArgs& a, const SemiPolicy& policy, Work& w, const double* power,
               int s, Step step) {
    const CifData& d = a.d;
    const int T = d.T, px = d.px, pz = w.pz;
    const double t = d.times[s];
    const double dt = s == 0 ? 0.0 : t - d.times[s - 1];
    for (int j = 0; j < px; ++j) VE(w.A, j) = d.est[s + T * (j + 1)];
    for (int l = 0; l < pz; ++l) VE(w.tfac, l) = std::pow(t, power[l]);
    const Predictor pred{w.A->entries, w.gamma->entries, w.tfac->entries, d.link};
    const bool with_freq = step.final && !d.freqfixed;
    const bool first = step.it == 0 && s == 0;
    if (first && d.traceprs == 1)
        for (int i = 0; i < d.n; ++i) trace_person_rows(d, w.rows, i, 0);
    // each person fills its own rows of DA, DG, dFq and r: side by side
    parallel_for(d.n, person_grain, true, [&](int i) {
        const double F = person_incidence(w.rows, i, pred, w.DA, w.DG, with_freq ? &w.dFq : nullptr);
        VE(w.r, i) = cif_residual(d, i, t, F);
    });
    const bool show = policy.design_trace_from_level ? d.traceprs >= policy.design_trace_level
                                                     : d.traceprs == policy.design_trace_level;
    if (first && show) {
        Rprintf(" Designmatrices first iteration step \n");
        print_mat(w.DA);
        print_mat(w.DG);
    }

    // dA_s = (DA'DA)^-1 DA'r;  K = (DA'DA)^-1 C_s with C_s = DA'DG;  H_s = K'.
    MtM(w.DA, w.XtX);
    report_where(stage_time, step.it, s, t);
    invert(w.XtX, w.XtXinv);
    vM(w.DA, w.r, w.px1);
    Mv(w.XtXinv, w.px1, w.px2);
    replace_row(w.dA, s, w.px2);
    MtA(w.DA, w.DG, w.C);
    MxA(w.XtXinv, w.C, w.K);
    mat_transp(w.K, w.H[s]);

    // Igam += dt (DG'DG - K'C_s);  Ugam += dt (DG'r - C_s' dA_s).
    MtM(w.DG, w.GG);
    mat_add(w.Igam, scl_mat_mult(dt, w.GG, w.GG), w.Igam);
    MtA(w.K, w.C, w.GG);
    mat_subtr(w.Igam, scl_mat_mult(dt, w.GG, w.GG), w.Igam);
    vM(w.DG, w.r, w.pz1);
    vM(w.C, w.px2, w.pz2);
    vec_subtr(w.pz1, w.pz2, w.pz1);
    vec_add_mult(w.Ugam, w.pz1, dt, w.Ugam);

    if (!step.final) return;
    if (with_freq) {
        // MA_s = DA'dFq, Mgam += dt (DG'dFq - K'MA_s), then MA_s = XtXinv MA_s.
        matrix* MA = w.MA[s];
        cross_slopes(w.rows, w.DA, w.dFq, MA);
        cross_slopes(w.rows, w.DG, w.dFq, w.Gq);
        mat_add(w.Mgam, scl_mat_mult(dt, w.Gq, w.Gq), w.Mgam);
        MtA(w.K, MA, w.Gq);
        mat_subtr(w.Mgam, scl_mat_mult(dt, w.Gq, w.Gq), w.Mgam);
        MxA(w.XtXinv, MA, MA);
    }
    // psi_i = XtXinv DA_i r_i adds to the cluster's A term at s;
    // Ugam_c += dt (DG_i r_i - C_s' psi_i).
    MAt(w.DA, w.XtXinv, w.psi);
    for (int i = 0; i < d.n; ++i)
        for (int j = 0; j < px; ++j) ME(w.psi, i, j) *= VE(w.r, i);
    MxA(w.psi, w.C, w.psiC);
    for (int i = 0; i < d.n; ++i) {
        const int c = d.cluster[i];
        for (int j = 0; j < px; ++j) ME(w.iid[c], s, j) += ME(w.psi, i, j);
        for (int l = 0; l < pz; ++l)
            ME(w.Ugamc, c, l) += dt * (ME(w.DG, i, l) * VE(w.r, i) - ME(w.psiC, i, l));
    }
}

// The gamma step and the corrected A steps A_s += dA_s - H_s' dgamma; returns
// the total change.
double update(const SemiArgs& a, Work& w, Step step) {
    const CifData& d = a.d;
    const int T = d.T, px = d.px;
    report_where(step.final ? stage_final : stage_step, step.it, -1, NAN);
    invert(w.Igam, w.Igaminv);
    Mv(w.Igaminv, w.Ugam, w.dgamma);
    double total = 0.0;
    for (int l = 0; l < w.pz; ++l) total += std::fabs(VE(w.dgamma, l));
    // A missing gamma step restarts gamma at zero and leaves the A steps
    // uncorrected; the NaN in the total keeps it from counting as converged.
    const bool missing = std::isnan(vec_sum(w.dgamma));
    if (missing) {
        int first = 0;
        while (first < w.pz && !std::isnan(VE(w.dgamma, first))) ++first;
        report_failure(cause_missing_step, first < w.pz ? first : -1, 0, NAN);
        if (!fit_report_on()) Rprintf("missing values in dgam %d \n", T);
        vec_zeros(w.gamma);
    } else {
        vec_add(w.gamma, w.dgamma, w.gamma);
    }
    for (int s = 0; s < T; ++s) {
        if (missing) vec_zeros(w.px1);
        else vM(w.H[s], w.dgamma, w.px1);
        d.est[s] = d.times[s];
        d.estvar[s] = d.times[s];
        for (int j = 0; j < px; ++j) {
            const double change = ME(w.dA, s, j) - VE(w.px1, j);
            d.est[s + T * (j + 1)] += change;
            total += std::fabs(change);
        }
    }
    return total;
}

// After the iterations: the gamma iid terms Igaminv Ugam_c - Igaminv Mgam a_c,
// and at every time the A iid terms
//   e_c = sum_{i in c} psi_i - H_s' Ugam_c - MA_s a_c,
// their variances, and the gamma variance sum_c Ugam_c Ugam_c'.
void iid_terms(const SemiArgs& a, const SemiPolicy& policy, Work& w) {
    const CifData& d = a.d;
    const int T = d.T, px = d.px, pz = w.pz, nclust = d.nclust;
    MAt(w.Ugamc, w.Igaminv, w.Ugamc);
    if (!d.freqfixed) {
        matrix* MG = nullptr;
        matrix* aMG = nullptr;
        MG = new_matrix(pz, d.q);
        aMG = new_matrix(nclust, pz);
        MxA(w.Igaminv, w.Mgam, MG);
        MAt(w.a, MG, aMG);
        mat_subtr(w.Ugamc, aMG, w.Ugamc);
    }
    for (int s = 0; s < T; ++s) {
        MxA(w.Ugamc, w.H[s], w.E);  // rows H_s' Ugam_c
        if (!d.freqfixed) {
            MAt(w.a, w.MA[s], w.Eq);  // rows MA_s a_c
            mat_add(w.E, w.Eq, w.E);
        }
        for (int j = 0; j < px; ++j) {
            double var = 0.0;
            for (int c = 0; c < nclust; ++c) {
                const double e = ME(w.iid[c], s, j) - ME(w.E, c, j);
                ME(w.iid[c], s, j) = e;
                var += e * e;
                if (d.iidflag == 1) d.iidest[s + T * (j + static_cast<long>(px) * c)] += e;
            }
            d.estvar[s + T * (j + 1)] = var;
        }
    }
    // The gamma iid terms are written once a time increment has entered them
    // (from the second grid time on).
    if (d.iidflag == 1 && T >= 2)
        for (int c = 0; c < nclust; ++c)
            for (int m = 0; m < pz; ++m) {
                double& out = a.iidgam[c + static_cast<long>(nclust) * m];
                out = (policy.add_iidgam ? out : 0.0) + ME(w.Ugamc, c, m);
            }
    for (int m = 0; m < pz; ++m)
        for (int l = 0; l < pz; ++l) {
            double v = 0.0;
            for (int c = 0; c < nclust; ++c) v += ME(w.Ugamc, c, m) * ME(w.Ugamc, c, l);
            a.gamvar[m + pz * l] = v;
        }
}

void trace_covariates(const PairRows& rows) {
    Rprintf(" Original designmatrices (x,z) \n");
    print_mat(rows.X0);
    print_mat(rows.Z0);
}

}  // namespace

void fit_semi(const SemiArgs& a, const SemiPolicy& policy) {
    const CifData& d = a.d;
    const int pz = a.z.pz;
    check_cif_data(d);
    double* power = scratch<double>(pz);
    time_powers(a, power);
    PairRows rows = pair_rows(d, &a.z, policy.pairing);
    if (policy.covariate_trace_before && d.traceprs == policy.covariate_trace_level)
        trace_covariates(rows);
    evaluate_designs(d, &a.z, rows);
    if (!policy.covariate_trace_before && d.traceprs >= policy.covariate_trace_level)
        trace_covariates(rows);
    Work w = allocate(a, rows);
    for (int l = 0; l < pz; ++l) VE(w.gamma, l) = a.gam[l];

    for (int it = 0; it < d.maxiter; ++it) {
        R_CheckUserInterrupt();
        mat_zeros(w.Igam);
        vec_zeros(w.Ugam);
        const Step step{it, it == d.maxiter - 1};
        for (int s = 0; s < d.T; ++s) time_step(a, policy, w, power, s, step);
        const double total = update(a, w, step);
        // Converged once all steps together (gamma and every A(t_s)) are below
        // 1e-6, far below their standard errors; one final iteration follows.
        report_criterion(it, total, 1e-6, total < 1e-6);
        if (total < 1e-6) it = std::max(it, d.maxiter - 2);
        if (d.trace == 1) {
            Rprintf(" iteration %d %d \n", it, d.maxiter);
            Rprintf("Total score %lf \n", total);
            Rprintf("gamma change \n");
            print_vec(w.dgamma);
        }
    }
    if (policy.interrupt_before_iid) R_CheckUserInterrupt();

    iid_terms(a, policy, w);
    for (int l = 0; l < pz; ++l) a.gam[l] = VE(w.gamma, l);

    if (*d.resample == 1) constancy_tests(d, w.iid);
}
