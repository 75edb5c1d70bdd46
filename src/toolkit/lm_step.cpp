// One Newton-Raphson step damped in the Levenberg-Marquardt manner.
#include "toolkit/toolkit_internal.h"

// delta = S^-1 U, or (S S + diag(U^2))^-1 S U when the squared score exceeds
// 5 / lambda; SI holds the inverse used.  A lambda above 1e-4 scales the step.
// Why: far from the root (a large score) the Newton step S^-1 U overshoots;
// the damped form shrinks the step most in the directions whose score is
// largest, and near the root (U small) it is the Newton step again.  lambda
// sets where "far" begins (the larger lambda, the sooner damping starts) and
// doubles as a step length; at or below 1e-4 the step is left whole, so that
// a small damping setting does not also shrink every step to almost nothing.
void LevenbergMarquardt(matrix* S, matrix* SI, vector* U, vector* delta, double*, double* lambda) {
    int p = U->length;
    if (p != S->nrow) toolkit_fatal("Error: LM : S and U not consistent\n");
    if (p != delta->length) toolkit_fatal("Error: LM : delta and U not consistent\n");

    double ss = 0;
    for (int i = 0; i < p; ++i) ss += VE(U, i) * VE(U, i);
    matrix* T = new_matrix(p, p);
    mat_copy(S, T);
    if (ss > 5 / *lambda) {
        MxA(S, S, T);
        for (int i = 0; i < p; ++i) ME(T, i, i) += VE(U, i) * VE(U, i);
        invert(T, SI);
        MxA(SI, S, T);
        Mv(T, U, delta);
    } else {
        invert(T, SI);
        Mv(SI, U, delta);
    }
    if (*lambda > 1e-4) scl_vec_mult(*lambda, delta, delta);
    free_mat(T);
}
