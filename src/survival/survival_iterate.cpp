// The iterations: each one sets U and I to the genotype terms, passes over
// the jump times and takes one Newton-Raphson or Levenberg-Marquardt step in
// theta.  Convergence only moves the counter to maxiter - 2, so exactly one
// more pass, the one that keeps what the variance needs, follows it; so does
// a step that left theta unchanged, after which every pass would be the same.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/haplotype_trace.h"
#include "kit/theta_step.h"
#include "survival/survival_fit.h"
#include "toolkit/fit_report.h"

namespace {

// delta from I and U (work: np doubles), then theta += delta and the
// convergence test.  True when a plain Newton-Raphson step left theta exactly
// unchanged (an information refused as singular gives a zero step).
bool step(const FitSizes& size, const SurvivalArgs& a, const RecordRowPolicy& policy,
          RecordParameters& par, double* work, int& i) {
    const int np = size.np;
    report_where(i == *a.maxiter - 1 ? stage_final : stage_step, i, -1, NAN);
    const bool damped = *a.lambda > 0.0;
    if (damped) {
        if (*a.trace > 0) Rprintf(policy.damped_step_line, i, par.sumscore, par.maxdelt);
        if (np > 0) theta_direction(par.I, par.U, *a.lambda, par.II, par.Hinv, work, par.delta);
        end_damping_if_small(par.maxdelt, a.lambda, a.lambdanext, a.stepsize);
    } else {
        if (*a.trace > 0) Rprintf(policy.newton_step_line, i, par.sumscore, par.maxdelt);
        if (np > 0) theta_direction(par.I, par.U, 0.0, par.II, par.Hinv, work, par.delta);
    }
    par.maxdelt = finish_step(par.delta, *a.lambda, *a.stepsize);
    if (*a.trace > 1) trace_theta_step(i, par.theta, par.U, par.Hinv, par.I, par.delta);
    bool moved = false;
    for (int k = 0; k < np; ++k) {
        const double next = VE(par.theta, k) + VE(par.delta, k);
        moved = moved || std::memcmp(&next, par.theta->entries + k, sizeof next) != 0;
        VE(par.theta, k) = next;
    }
    par.sumscore = abs_sum(par.U);
    skip_to_last_pass_if_converged(par.sumscore, np, *a.maxiter,
                                   convergence_bound(*a.tolerance, *a.npersons), &i);
    return np > 0 && !damped && !moved;
}

// Whether a pass at the same theta gives the same results and says nothing
// more: the designs are read from tables (no design call the user could see
// run again), no frequency is negative (no negative pair weight printed) and
// nothing is traced or printed in place of the report.
bool pass_repeats_silently(const RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    return f.design.xgiven && f.design.zgiven && *a.trace == 0 && fit_report_on() &&
           std::none_of(a.freq, a.freq + f.size.nhap, [](double p) { return p < 0.0; });
}

}  // namespace

void iterate(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int maxiter = *a.maxiter;
    int passes = 0;   // a converged fit skips to its last pass: the bar ends there
    for (int i = 0; i < maxiter; ++i) {
        const bool last = i == maxiter - 1;
        const int failures_from = reported_failures();
        vec_zeros(f.params.U);
        mat_zeros(f.params.I);
        if (f.size.betaest)
            for (int m = 0; m < f.size.pz; ++m) VE(f.params.beta, m) = VE(f.params.theta, m);
        if (f.size.freqest) frequencies_and_genotype_terms(f);
        if (*a.trace > 2)
            trace_haplotype_block(f.params.beta, f.size.freqest ? f.params.theta->entries + f.size.off : nullptr, f.size.ng,
                                  a.freq, f.size.nhap, a.logodds,
                                  f.size.freqest ? f.params.U->entries + f.size.off : nullptr, f.params.I);
        if (f.size.T >= 2) pass_over_jump_times(f, i, last);
        const int step_failures_from = reported_failures();
        if (f.size.estany) {
            const bool unchanged = step(f.size, a, *f.policy, f.params, f.pass.work_np, i);
            // a pass after the first that left theta in place and met no
            // failure but its step's would be repeated exactly up to the
            // last pass (the first starts from the set-up's values)
            if (unchanged && i > 0 && !last && step_failures_from == failures_from &&
                pass_repeats_silently(f))
                skip_repeated_passes(f.params.sumscore,
                                     convergence_bound(*a.tolerance, *a.npersons),
                                     reported_failures() - step_failures_from, maxiter, &i);
        } else {
            report_criterion(i, 0.0, 0.0, true);  // nothing to estimate
        }
        ++passes;
        progress_report(f.progress, 0, passes, last ? passes : maxiter, f.params.sumscore);
    }
}
