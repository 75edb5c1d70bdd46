// The damped Newton step in theta shared by the survival engines.
#include "kit/theta_step.h"

#include <cmath>

#include "kit/dense_blocks.h"
#include "toolkit/fit_report.h"

double abs_sum(const vector* v) {
    double s = 0.0;
    for (int k = 0; k < v->length; ++k) s += std::fabs(v->entries[k]);
    return s;
}

// The damped branch needs two products. I U goes into delta first and is copied to work, because
// the second product writes delta and would otherwise overwrite its own input.
void theta_direction(matrix* I, vector* U, double lambda, matrix* II, matrix* Iinv,
                     double* work, vector* delta) {
    const int np = I->nrow;
    if (lambda > 0.0) {
        MxA(I, I, II);
        for (int k = 0; k < np; ++k) ME(II, k, k) += lambda;
        invert(II, Iinv);
        Mv(I, U, delta);
        for (int k = 0; k < np; ++k) work[k] = VE(delta, k);
        mat_vec(Iinv->entries, np, np, work, delta->entries);
    } else {
        invert(I, Iinv);
        Mv(Iinv, U, delta);
    }
}

// The test does not look at lambda, so a fit that starts undamped with stepsize 0.5 also goes over
// to lambdanext and full steps once a step's size is below 0.5.
void end_damping_if_small(double maxdelt, double* lambda, const double* lambdanext,
                          double* stepsize) {
    if (*stepsize > maxdelt) {
        *lambda = *lambdanext;
        *stepsize = 1.0;
    }
}

double finish_step(vector* delta, double lambda, double stepsize) {
    // Measured before the scaling: a direction of size 0.8 with stepsize 0.5 returns 0.8, though
    // the step taken has size 0.4.
    const double size = abs_sum(delta);
    if (lambda == 0.0)
        for (int k = 0; k < delta->length; ++k) VE(delta, k) *= stepsize;
    return size;
}

void trace_theta_step(int iteration, vector* theta, vector* U, matrix* Iinv, matrix* I,
                      vector* delta) {
    Rprintf("====================Iteration %d ==================== \n", iteration);
    Rprintf("Estimate beta \n");
    print_vec(theta);
    Rprintf("Score D l\n");
    print_vec(U);
    Rprintf("Information D^2 l\n");
    print_mat(Iinv);
    Rprintf("simple D2 l\n");
    print_mat(I);
    Rprintf("delta \n");
    print_vec(delta);
}

double convergence_bound(double tolerance, int persons) {
    return tolerance > 0.0 ? tolerance * persons : score_tolerance;
}

void skip_to_last_pass_if_converged(double sumscore, int np, int maxiter, double bound,
                                    int* iteration) {
    // With np below 1 the score is not consulted. A NaN score sum compares false, so it never
    // counts as converged.
    const bool converged = np < 1 || std::fabs(sumscore) < bound;
    report_criterion(*iteration, sumscore, bound, converged);
    if (converged) {
        const int last_pass = maxiter - 2;
        // With maxiter 20 the counter goes to 18, which leaves pass 19 to run. A counter already
        // at 19 stays, since moving it back would repeat the last pass.
        if (*iteration < last_pass) *iteration = last_pass;
    }
}

void skip_repeated_passes(double sumscore, double bound, int step_failures, int maxiter,
                          int* iteration) {
    const int last_pass = maxiter - 2;
    // At iteration 5 with maxiter 10 this reports passes 6, 7 and 8; pass 9 still runs and is not
    // reported here.
    for (int skipped = *iteration + 1; skipped <= last_pass; ++skipped) {
        report_repeated_failures(stage_step, step_failures);
        report_criterion(skipped, sumscore, bound, false);
    }
    if (*iteration < last_pass) *iteration = last_pass;
}
