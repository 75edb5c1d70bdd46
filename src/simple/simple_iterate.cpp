// The iterations: genotype score and information for gamma, a pass over the
// jump times, and a Newton-Raphson or Levenberg-Marquardt step in theta.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "entries/genotype_entries.h"
#include "genotype/pair_prior.h"
#include "simple/simple_fit.h"
#include "kit/haplotype_trace.h"
#include "kit/theta_step.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"

namespace {

// Frequencies from the log-odds F gamma, and the genotype part of gamma:
// U_geno = F' score, I_geno = -F' d2loglik F, placed in the gamma block.
void genotype_part(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int nlogodds = f.size.nlogodds, ng = f.size.ng;
    vector gamma = vview(f.theta.entries + f.size.off, ng);
    vector logodds = vview(a.logodds, nlogodds);
    if (nlogodds > 0) Mv(&f.F, &gamma, &logodds);
    freq_from_logodds(a.logodds, f.size.nhap, a.freq);
    if (nlogodds == 0 || ng == 0) return;
    vector gs = vector{nlogodds, scratch<double>(nlogodds)};
    matrix d2 = *new_matrix(nlogodds, nlogodds), Ig = *new_matrix(ng, ng);
    vector sg = vector{ng, scratch<double>(ng)};
    double loglik = 0.0;
    int deriv = 3;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &deriv, a.npersons, a.logodds, a.inbreed, &loglik,
                  gs.entries, nullptr, d2.entries);
    vM(&f.F, &gs, &sg);
    scl_mat_mult(-1.0, &d2, &d2);
    if (is_identity_design(f.F)) {
        // one parameter per haplotype: F' d2 F is d2 itself
        mat_copy(&d2, &Ig);
    } else {
        matrix d2F = *new_matrix(nlogodds, ng);
        MxA(&d2, &f.F, &d2F);
        MtA(&f.F, &d2F, &Ig);
        call_free(d2F.entries);
    }
    if (*a.trace > 4) {
        print_vec(&gs);
        print_vec(&sg);
        print_mat(&f.F);
        print_mat(&d2);
        print_mat(&Ig);
    }
    for (int l = 0; l < ng; ++l) f.U.entries[f.size.off + l] = sg.entries[l];
    for (int m = 0; m < ng; ++m)
        for (int l = 0; l < ng; ++l) ME(&f.I, f.size.off + l, f.size.off + m) = ME(&Ig, l, m);
    call_free(gs.entries);
    call_free(sg.entries);
    call_free(d2.entries);
    call_free(Ig.entries);
}

// Each person's genotype score in gamma, F' ps_i, for the variance stage.
void genotype_person_scores(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int nlogodds = f.size.nlogodds, n = f.size.n;
    if (nlogodds == 0 || f.size.ng == 0) return;
    double* block = scratch<double>(static_cast<std::size_t>(n) * nlogodds);
    vector* records = scratch<vector>(n);
    vector** ps = scratch<vector*>(n);
    for (int i = 0; i < n; ++i) {
        records[i] = vector{nlogodds, block + static_cast<std::size_t>(i) * nlogodds};
        ps[i] = &records[i];
    }
    double* gs = scratch<double>(nlogodds);
    double loglik = 0.0;
    int deriv = 2;
    genoLogLikeHp(a.pairs, a.npairs, a.nhap, &deriv, a.npersons, a.logodds, a.inbreed, &loglik,
                  gs, ps, nullptr);
    // (with one parameter per haplotype F' ps_i is ps_i)
    const bool identity = is_identity_design(f.F);
    for (int i = 0; i < n; ++i) {
        double* gscore = f.last.gscore + static_cast<std::size_t>(i) * f.size.ng;
        if (identity) std::memcpy(gscore, records[i].entries, sizeof(double) * nlogodds);
        else mat_tvec(f.F.entries, nlogodds, f.size.ng, records[i].entries, gscore);
    }
    call_free(gs);
    call_free(ps);
    call_free(records);
    call_free(block);
}

// delta = I^-1 U (Newton-Raphson), or (I I + lambda 1)^-1 I U while lambda > 0
// (Levenberg-Marquardt, until the step sum drops below stepsize).  True when
// a plain Newton-Raphson step left theta exactly unchanged (an information
// refused as singular gives a zero step), so the next pass would repeat this
// one.
bool newton_step(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int np = f.size.np;
    report_where(f.lastiter ? stage_final : stage_step, f.it, -1, NAN);
    const bool damped = *a.lambda > 0.0;
    if (np > 0) {
        if (*a.trace > 0)
            Rprintf(damped ? f.policy->lm_step_trace : f.policy->nr_step_trace, f.it, f.sumscore,
                    f.maxdelt);
        // Before the last pass only the step is wanted: an LU solve, a third
        // of the inverse's work.  The last pass's inverse serves the
        // variances; the damped step and the iteration trace use theirs.
        if (damped || f.lastiter || *a.trace > 1) {
            matrix DD = *new_matrix(np, np);
            double* work = scratch<double>(np);
            theta_direction(&f.I, &f.U, *a.lambda, &DD, &f.Iinv, work, &f.delta);
            call_free(work);
            call_free(DD.entries);
        } else {
            solve_by_lu(&f.I, &f.U, &f.delta);
        }
        if (damped) end_damping_if_small(f.maxdelt, a.lambda, a.lambdanext, a.stepsize);
    }
    f.maxdelt = finish_step(&f.delta, *a.lambda, *a.stepsize);
    if (*a.trace > 1) trace_theta_step(f.it, &f.theta, &f.U, &f.Iinv, &f.I, &f.delta);
    bool moved = false;
    for (int k = 0; k < np; ++k) {
        const double next = f.theta.entries[k] + f.delta.entries[k];
        moved = moved || std::memcmp(&next, f.theta.entries + k, sizeof next) != 0;
        f.theta.entries[k] = next;
    }
    f.sumscore = abs_sum(&f.U);
    skip_to_last_pass_if_converged(f.sumscore, np, *a.maxiter,
                                   convergence_bound(*a.tolerance, f.size.n), &f.it);
    return np > 0 && !damped && !moved;
}

}  // namespace

// Prior weight of every row, and its gradient in gamma at the current
// frequencies: that of the row's second pair (the own pair, or the
// patient's), scaled by the policy's factor (1, or the donor's prior).
// With one frequency parameter per haplotype only the parts are read,
// unless the pass adds each grid time's whole gamma block: the dense rows,
// rows x ng, are formed only then.
void refresh_row_priors(SimpleDesigns& d, const SimpleSizes& size, const SurvivalArgs& a,
                        const SimpleRowPolicy& policy, const matrix& F, bool dense_gamma) {
    // F' f and the sum of the non-reference frequencies, once for all rows
    double* Df = d.Df;
    mat_tvec(F.entries, size.nlogodds, size.ng, a.freq, Df);
    d.identity_design = is_identity_design(F);
    const bool dense_rows = !d.identity_design || dense_gamma;
    double fsum = 0.0;
    for (int k = 0; k < size.nlogodds; ++k) fsum += a.freq[k];
    for (int r = 0; r < size.P; ++r) {
        d.prior[r] = policy.prior(a.pairs, d.rowfirst[r], d.rowsecond[r], a.freq);
        if (!size.hapsurv) continue;
        const int* h = a.pairs + d.rowsecond[r];
        const double c = policy.gradient_factor(a.pairs, d.rowfirst[r], d.rowsecond[r], a.freq);
        if (dense_rows) {
            double* g = d.grad + static_cast<std::size_t>(r) * size.ng;
            pair_prior_design_gradient(h[0], h[1], a.freq, size.nhap, F.entries, size.ng, Df, fsum, g);
            for (int m = 0; m < size.ng; ++m) g[m] *= c;
        }
        int* at = d.rowat + 2 * static_cast<std::size_t>(r);
        double* weight = d.rowweight + 2 * static_cast<std::size_t>(r);
        d.rowterms[r] = pair_prior_gradient_terms(h[0], h[1], a.freq, size.nhap, fsum, at, weight,
                                                  d.rowalpha + r);
        d.rowalpha[r] *= c;
        for (int j = 0; j < d.rowterms[r]; ++j) weight[j] *= c;
    }
}

void iterate(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    int passes = 0;   // a converged fit skips to its last pass: the bar ends there
    for (; f.it < *a.maxiter; ++f.it) {
        f.lastiter = f.it == *a.maxiter - 1;
        const int failures_from = reported_failures();
        vec_zeros(&f.U);
        mat_zeros(&f.I);
        mat_zeros(&f.pass.Isurv);
        if (f.size.betaest) {
            std::memcpy(f.beta.entries, f.theta.entries, sizeof(double) * f.size.pz);
            if (f.it > 0) vM(&f.design.zhT, &f.beta, &f.design.linpred);
        }
        for (int r = 0; r < f.size.P; ++r) f.design.elin[r] = std::exp(f.design.linpred.entries[r]);
        if (f.size.freqest) genotype_part(f);
        if (*a.trace > 2)
            trace_haplotype_block(&f.beta, f.size.freqest ? f.theta.entries + f.size.off : nullptr, f.size.ng,
                                  a.freq, f.size.nhap, a.logodds,
                                  f.size.freqest ? f.U.entries + f.size.off : nullptr, &f.I);
        // the last pass keeps each grid time's whole information when the
        // trimmed score process needs its variance in every entry
        f.dense_gamma = f.lastiter && f.size.svar_needed;
        refresh_row_priors(f.design, f.size, *f.a, *f.policy, f.F, f.dense_gamma);
        const bool negative_prior = std::any_of(f.design.prior, f.design.prior + f.size.P,
                                                [](double pi) { return pi < 0.0; });
        f.threaded = f.threads > 1 && !negative_prior;
        if (f.lastiter && f.size.freqest && f.size.T > 1) genotype_person_scores(f);
        plain_risk_sums(f);
        std::fill(f.pass.rowQ, f.pass.rowQ + f.pass.qfirst[f.size.n], 0.0);
        for (int s = 1; s < f.size.T; ++s) jump_step(f, s);
        add_held_columns(f.pass.held, f.pass.Isurv.entries, f.threaded);
        add_deferred_gamma_information(f);
        finish_information(f);
        const int step_failures_from = reported_failures();
        if (!f.size.bothfixed) {
            const bool unchanged = newton_step(f);
            // A pass after the first that left theta in place, printed
            // nothing and met no failure but its step's repeats exactly up
            // to the last pass; the first pass's linear predictor comes from
            // the set-up and may differ from the iterations' in rounding.
            const bool repeats = unchanged && f.it > 0 && !f.lastiter && *a.trace == 0 &&
                                 fit_report_on() && !negative_prior &&
                                 step_failures_from == failures_from;
            if (repeats)
                skip_repeated_passes(f.sumscore, convergence_bound(*a.tolerance, f.size.n),
                                     reported_failures() - step_failures_from, *a.maxiter, &f.it);
        } else {
            report_criterion(f.it, 0.0, 0.0, true);  // nothing to estimate
        }
        ++passes;
        progress_report(f.progress, 0, passes, f.lastiter ? passes : *a.maxiter, f.sumscore);
    }
    f.quiet = true;
}
