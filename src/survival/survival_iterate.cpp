// The iterations: each one sets U and I to the genotype terms, passes over
// the jump times and takes one Newton-Raphson or Levenberg-Marquardt step in
// theta.  Convergence only moves the counter to maxiter - 2, so exactly one
// more pass, the one that keeps what the variance needs, follows it.
#include <cmath>

#include "kit/haplotype_trace.h"
#include "survival/survival_fit.h"

namespace {

double abs_sum(const vector* v) {
    double s = 0.0;
    for (int k = 0; k < v->length; ++k) s += std::fabs(v->entries[k]);
    return s;
}

// delta from I and U: damped, (I I + lambda)^-1 I U, or Newton-Raphson,
// I^-1 U; then theta += delta and the convergence test.
void step(RecordFit& f, int& i) {
    const SurvivalArgs& a = *f.args;
    const int np = f.np;
    if (*a.lambda > 0.0) {
        if (*a.trace > 0) Rprintf(f.policy->damped_step_line, i, f.sumscore, f.maxdelt);
        if (np > 0) {
            MxA(f.I, f.I, f.II);
            for (int k = 0; k < np; ++k) ME(f.II, k, k) += *a.lambda;
            invert(f.II, f.Hinv);
            vector* IU = f.delta;
            Mv(f.I, f.U, IU);
            for (int k = 0; k < np; ++k) f.work_np[k] = VE(IU, k);
            mat_vec(f.Hinv->entries, np, np, f.work_np, f.delta->entries);
        }
        if (*a.stepsize > f.maxdelt) {
            *a.lambda = *a.lambdanext;
            *a.stepsize = 1.0;
        }
    } else {
        if (*a.trace > 0) Rprintf(f.policy->newton_step_line, i, f.sumscore, f.maxdelt);
        if (np > 0) {
            invert(f.I, f.Hinv);
            Mv(f.Hinv, f.U, f.delta);
        }
    }
    f.maxdelt = abs_sum(f.delta);
    if (*a.lambda == 0.0)
        for (int k = 0; k < np; ++k) VE(f.delta, k) *= *a.stepsize;
    if (*a.trace > 1) {
        Rprintf("====================Iteration %d ==================== \n", i);
        Rprintf("Estimate beta \n");
        print_vec(f.theta);
        Rprintf("Score D l\n");
        print_vec(f.U);
        Rprintf("Information D^2 l\n");
        print_mat(f.Hinv);
        Rprintf("simple D2 l\n");
        print_mat(f.I);
        Rprintf("delta \n");
        print_vec(f.delta);
    }
    for (int k = 0; k < np; ++k) VE(f.theta, k) += VE(f.delta, k);
    f.sumscore = abs_sum(f.U);
    // Converged when the absolute score sum is below 1e-9: the score sums
    // per-step terms of order one, so this is near the rounding of the sums
    // and leaves the last pass at a fixed point; the counter then jumps so
    // that one more pass keeps what the variance stage needs.
    if (np < 1 || std::fabs(f.sumscore) < 1e-9) {
        const int jump = *a.maxiter - 2;
        if (i < jump) i = jump;
    }
}

}  // namespace

void iterate(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int maxiter = *a.maxiter;
    for (int i = 0; i < maxiter; ++i) {
        const bool last = i == maxiter - 1;
        vec_zeros(f.U);
        mat_zeros(f.I);
        if (f.estbeta)
            for (int m = 0; m < f.pz; ++m) VE(f.beta, m) = VE(f.theta, m);
        if (f.estgamma) frequencies_and_genotype_terms(f);
        if (*a.trace > 2)
            trace_haplotype_block(f.beta, f.estgamma ? f.theta->entries + f.off : nullptr, f.ng,
                                  a.freq, f.nhap, a.logodds,
                                  f.estgamma ? f.U->entries + f.off : nullptr, f.I);
        if (f.nT >= 2) pass_over_jump_times(f, i, last);
        if (f.estany) step(f, i);
        progress_report(f.progress, 0, i + 1, maxiter, f.sumscore);
    }
}
