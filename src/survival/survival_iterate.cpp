// The iterations: each one sets U and I to the genotype terms, passes over
// the jump times and takes one Newton-Raphson or Levenberg-Marquardt step in
// theta.  Convergence only moves the counter to maxiter - 2, so exactly one
// more pass, the one that keeps what the variance needs, follows it.
#include <cmath>

#include "kit/haplotype_trace.h"
#include "kit/theta_step.h"
#include "survival/survival_fit.h"
#include "toolkit/fit_report.h"

namespace {

// delta from I and U, then theta += delta and the convergence test.
void step(RecordFit& f, int& i) {
    const SurvivalArgs& a = *f.args;
    const int np = f.np;
    report_where(i == *a.maxiter - 1 ? stage_final : stage_step, i, -1, NAN);
    if (*a.lambda > 0.0) {
        if (*a.trace > 0) Rprintf(f.policy->damped_step_line, i, f.sumscore, f.maxdelt);
        if (np > 0) theta_direction(f.I, f.U, *a.lambda, f.II, f.Hinv, f.work_np, f.delta);
        end_damping_if_small(f.maxdelt, a.lambda, a.lambdanext, a.stepsize);
    } else {
        if (*a.trace > 0) Rprintf(f.policy->newton_step_line, i, f.sumscore, f.maxdelt);
        if (np > 0) theta_direction(f.I, f.U, 0.0, f.II, f.Hinv, f.work_np, f.delta);
    }
    f.maxdelt = finish_step(f.delta, *a.lambda, *a.stepsize);
    if (*a.trace > 1) trace_theta_step(i, f.theta, f.U, f.Hinv, f.I, f.delta);
    for (int k = 0; k < np; ++k) VE(f.theta, k) += VE(f.delta, k);
    f.sumscore = abs_sum(f.U);
    skip_to_last_pass_if_converged(f.sumscore, np, *a.maxiter,
                                   convergence_bound(*a.tolerance, *a.npersons), &i);
}

}  // namespace

void iterate(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int maxiter = *a.maxiter;
    int passes = 0;   // a converged fit skips to its last pass: the bar ends there
    for (int i = 0; i < maxiter; ++i) {
        const bool last = i == maxiter - 1;
        vec_zeros(f.U);
        mat_zeros(f.I);
        if (f.betaest)
            for (int m = 0; m < f.pz; ++m) VE(f.beta, m) = VE(f.theta, m);
        if (f.freqest) frequencies_and_genotype_terms(f);
        if (*a.trace > 2)
            trace_haplotype_block(f.beta, f.freqest ? f.theta->entries + f.off : nullptr, f.ng,
                                  a.freq, f.nhap, a.logodds,
                                  f.freqest ? f.U->entries + f.off : nullptr, f.I);
        if (f.T >= 2) pass_over_jump_times(f, i, last);
        if (f.estany) step(f, i);
        else report_criterion(i, 0.0, 0.0, true);  // nothing to estimate
        ++passes;
        progress_report(f.progress, 0, passes, last ? passes : maxiter, f.sumscore);
    }
}
