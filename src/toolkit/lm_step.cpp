// One Newton-Raphson step damped in the Levenberg-Marquardt manner.
#include "toolkit/toolkit_internal.h"

// delta = S^-1 U, or (S S + diag(U^2))^-1 S U when the squared score exceeds
// 5 / lambda; SI holds the inverse used.  A lambda above 1e-4 scales the step.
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
