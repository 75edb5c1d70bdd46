// Cumulative incidence regression with time-varying coefficients: at every
// grid time t, beta(t) solves  sum_i D_i (Delta_i(t) / G_i - F_i) = 0  by
// Gauss-Newton steps, with D_i = dF_i/dbeta, then the cluster-robust variance
// of beta(t) from the clusters' iid terms.
#include <algorithm>
#include <cmath>

#include "cif/cif_fits.h"
#include "cif/incidence.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"
#include "toolkit/threads.h"

namespace {

// Working records of the fit; all zero at allocation.
struct Work {
    PairRows rows;
    matrix* D;      // n x px, rows D_i
    FrequencySlopes dFq;  // dF_i / d(haplotype parameters), final iteration
    matrix* I;      // D'D
    matrix* Iinv;
    matrix* M;      // px x q, M_s = sum_i D_i dFq_i'
    matrix* a;      // nclust x q, the frequency iid terms a_c
    matrix* Ma;     // nclust x px, rows M_s a_c
    matrix* UV;     // nclust x px, rows U_c + V_c
    matrix* E;      // nclust x px, rows e_c = Iinv (U_c + V_c)
    vector* beta;
    vector* U;      // score D'r
    vector* step;
    vector* r;      // residuals
    vector* w;      // Delta_i / G_i, the censoring-correction weights
    vector* cc;     // censoring-correction vector
    matrix** iid;   // per cluster, T x px
};

Work allocate(const CifData& d, const PairRows& rows) {
    Work w{};
    w.rows = rows;
    const int px = d.px;
    w.D = new_matrix(d.n, px);
    w.I = new_matrix(px, px);
    w.Iinv = new_matrix(px, px);
    w.Ma = new_matrix(d.nclust, px);
    w.UV = new_matrix(d.nclust, px);
    w.E = new_matrix(d.nclust, px);
    w.beta = new_vector(px);
    w.U = new_vector(px);
    w.step = new_vector(px);
    w.cc = new_vector(px);
    w.r = new_vector(d.n);
    w.w = new_vector(d.n);
    if (!d.freqfixed) {
        w.dFq = frequency_slopes(rows, d.n, d.q);
        w.M = new_matrix(px, d.q);
        w.a = frequency_iid(d);
    }
    w.iid = iid_records(d.nclust, d.T, px);
    return w;
}

void trace_step(long s, Work& w) {
    Rprintf(" s er %ld,Estimate beta \n", s);
    print_vec(w.beta);
    Rprintf("Score D l\n");
    print_vec(w.step);
    Rprintf("Information -D^2 l\n");
    print_mat(w.Iinv);
}

// invert() answers a singular D'D with an all-zero inverse.  Every diagonal
// element of a true inverse of the positive definite D'D is at least 1 over
// its largest eigenvalue, far above 1e-7 for designs whose entries are of
// order 1 and a cohort below 10^7 persons, so a smaller one marks the zero
// inverse.
bool invertible(const matrix* Iinv) {
    for (int j = 0; j < Iinv->nrow; ++j)
        if (std::fabs(Iinv->entries[j + Iinv->nrow * j]) < 1e-7) return false;
    return true;
}

// F_i, D_i, r_i for everyone at t; in the final iteration also dFq_i and the
// censoring-correction weights.  Returns the number at risk Y(t).
int person_pass(const TimeVaryingArgs& a, const TimeVaryingPolicy& policy, Work& w, int s,
                bool first, bool final) {
    const CifData& d = a.d;
    const double t = d.times[s];
    const Predictor pred{w.beta->entries, nullptr, nullptr, d.link};
    int at_risk = 0;
    for (int i = 0; i < d.n; ++i) {
        if (first && i < d.traceprs) trace_person_rows(d, w.rows, i, s);
        if (d.ptime[i] >= t) ++at_risk;
    }
    // each person fills its own rows of D, dFq, r and w: side by side
    parallel_for(d.n, person_grain, true, [&](int i) {
        const double F =
            person_incidence(w.rows, i, pred, w.D, nullptr, final && !d.freqfixed ? &w.dFq : nullptr);
        VE(w.r, i) = cif_residual(d, i, t, F);
        // The censoring correction uses 1/G itself, not the capped weight of
        // the residual; only a G below 1e-5 (a weight beyond 10^5, where the
        // censoring model is no longer estimated at all) leaves the person out
        // rather than let one weight swamp the average.  The two floors differ
        // because they were fixed separately; kept, as the fits' numbers follow.
        if (final)
            VE(w.w, i) = cause_by(d, i, t) && d.Gcens[i] >= 1e-5 ? 1.0 / d.Gcens[i] : 0.0;
    });
    if (first && s == 0 && d.traceprs >= policy.design_trace_from) {
        Rprintf(" Designmatrix first iteration step \n");
        print_mat(w.D);
    }
    return at_risk;
}

// The first coefficient whose score is missing.
int first_missing(const vector* U) {
    for (int j = 0; j < U->length; ++j)
        if (std::isnan(U->entries[j])) return j;
    return -1;
}

// The first coefficient whose diagonal element of the inverse marks it as
// not identified (see invertible()).
int first_not_inverted(const matrix* Iinv) {
    for (int j = 0; j < Iinv->nrow; ++j)
        if (std::fabs(Iinv->entries[j + Iinv->nrow * j]) < 1e-7) return j;
    return -1;
}

constexpr double step_tolerance = 1e-6;

// The Gauss-Newton iterations at grid time s.  beta starts from the previous
// time's estimate.  A failure (non-invertible D'D, missing score) restores
// betastart and ends the iterations; the variance then uses what was formed.
void iterate_at_time(const TimeVaryingArgs& a, const TimeVaryingPolicy& policy, Work& w,
                     int s) {
    const CifData& d = a.d;
    const double t = d.times[s];
    if (w.M) mat_zeros(w.M);
    vec_zeros(w.cc);
    bool converged = d.px == 0;
    int iterations = 0;
    double stepsize = 0.0;
    for (int it = 0; it < d.maxiter; ++it) {
        ++iterations;
        report_where(stage_time, it, s, t);
        const bool final = it == d.maxiter - 1;
        const int at_risk = person_pass(a, policy, w, s, it == 0, final);
        if (final) {
            // Censoring correction: sum_i Delta_i(t) D_i / G_i over the number
            // at risk, formed afresh at every grid time from the rows D_i of the
            // final iteration; it enters the cluster terms of persons censored
            // exactly at t.
            vM(w.D, w.w, w.cc);
            if (at_risk > 0) scl_vec_mult(1.0 / at_risk, w.cc, w.cc);
            if (w.M) cross_slopes(w.rows, w.D, w.dFq, w.M);
        }
        MtM(w.D, w.I);
        const int failures_before = reported_failures();
        invert(w.I, w.Iinv);
        if (!invertible(w.Iinv)) {
            // one failure: the inversion's own, or this test's
            if (reported_failures() == failures_before)
                report_failure(cause_singular_design, first_not_inverted(w.Iinv), 0, NAN);
            if (!fit_report_on()) Rprintf(" non-invertible design time %lf\n", t);
            for (int j = 0; j < d.px; ++j) VE(w.beta, j) = a.betastart[j];
            if (d.trace == 1) trace_step(s, w);
            return;
        }
        vM(w.D, w.r, w.U);
        Mv(w.Iinv, w.U, w.step);
        vec_add(w.beta, w.step, w.beta);
        stepsize = 0.0;
        for (int j = 0; j < d.px; ++j) stepsize += std::fabs(VE(w.step, j));
        // Converged once the whole step is below 1e-6, far below any standard
        // error of beta(t); then exactly one more (final) iteration follows.
        if (stepsize < step_tolerance || d.px == 0) {
            converged = true;
            it = std::max(it, d.maxiter - 2);
        }
        if (std::isnan(vec_sum(w.U))) {
            report_failure(cause_missing_score, first_missing(w.U), 0, NAN);
            if (!fit_report_on()) Rprintf("missing values in SCORE %ld \n", static_cast<long>(s));
            *d.resample = 0;
            for (int j = 0; j < d.px; ++j) VE(w.beta, j) = a.betastart[j];
            return;
        }
        if (d.trace == 1) trace_step(s, w);
    }
    report_grid_time(s, iterations, stepsize, step_tolerance, converged);
}

// Cluster terms at grid time s: U_c = sum_{i in c} D_i r_i - M_s a_c (the
// frequency correction once per cluster, a_c being the cluster's single iid
// term), V_c the censoring correction of the cluster's persons censored at t;
// e_c = Iinv (U_c + V_c) and the robust variance sum_c e_c e_c'.
void robust_variance(const TimeVaryingArgs& a, Work& w, int s) {
    const CifData& d = a.d;
    const double t = d.times[s];
    const int T = d.T, px = d.px;
    mat_zeros(w.UV);
    for (int i = 0; i < d.n; ++i) {
        const int c = d.cluster[i];
        const bool censored_at_t = d.status[i] == 0 && d.ptime[i] == t;
        for (int j = 0; j < px; ++j)
            ME(w.UV, c, j) += ME(w.D, i, j) * VE(w.r, i) + (censored_at_t ? VE(w.cc, j) : 0.0);
    }
    if (w.M) {
        MAt(w.a, w.M, w.Ma);
        mat_subtr(w.UV, w.Ma, w.UV);
    }
    MAt(w.UV, w.Iinv, w.E);
    for (int j = 0; j < px; ++j) {
        double var = 0.0;
        for (int c = 0; c < d.nclust; ++c) {
            const double e = ME(w.E, c, j);
            ME(w.iid[c], s, j) = e;
            var += e * e;
            if (d.iidflag == 1) d.iidest[s + T * (j + static_cast<long>(px) * c)] = e;
        }
        d.estvar[s + T * (j + 1)] = var;
        d.est[s + T * (j + 1)] = VE(w.beta, j);
        a.scoreproc[s + T * (j + 1)] = VE(w.U, j);
    }
}

}  // namespace

void fit_timevarying(const TimeVaryingArgs& a, const TimeVaryingPolicy& policy) {
    const CifData& d = a.d;
    check_cif_data(d);
    PairRows rows = pair_rows(d, nullptr, policy.pairing);
    evaluate_designs(d, nullptr, rows);
    Work w = allocate(d, rows);
    for (int j = 0; j < d.px; ++j) VE(w.beta, j) = a.betastart[j];
    if (policy.interrupt_after_setup) R_CheckUserInterrupt();

    report_by_grid_time();
    for (int s = 0; s < d.T; ++s) {
        const double t = d.times[s];
        d.est[s] = t;
        d.estvar[s] = t;
        a.scoreproc[s] = t;
        R_CheckUserInterrupt();
        iterate_at_time(a, policy, w, s);
        robust_variance(a, w, s);
    }

    if (*d.resample == 1) constancy_tests(d, w.iid);
    // The call's ledger releases the working records.
}
