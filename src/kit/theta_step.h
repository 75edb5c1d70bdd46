// The step in theta that both survival engines take at the end of an
// iteration, from the score U and the information I of the pass:
//   damped (Levenberg-Marquardt) while lambda > 0: delta = (I I + lambda)^-1 I U;
//   Newton-Raphson otherwise:                      delta = I^-1 U, times stepsize.
// The damped phase ends (lambda becomes lambdanext, stepsize 1) once a step's
// size, the absolute sum of delta, falls below stepsize.  Damping keeps the
// first steps short where I is far from the curvature at the solution; plain
// Newton steps then converge fast near it.
#ifndef QUORVANE_KIT_THETA_STEP_H
#define QUORVANE_KIT_THETA_STEP_H

#include "toolkit/matrix.h"

// Below this absolute score sum a fit has converged: the score sums per-step
// terms of order one, so this is near the rounding of the sums and leaves the
// last pass at a fixed point.
constexpr double score_tolerance = 1e-9;

// The bound a fit's absolute score sum is held to: tolerance * persons when
// the caller gives a positive tolerance per person, else score_tolerance.
// The rounding of the score grows with the number of terms it sums, so at
// 10^5 persons a fixed bound can lie below what the iterations reach, and
// every remaining iteration would run for nothing.
double convergence_bound(double tolerance, int persons);

double abs_sum(const vector* v);

// The direction for np = I->nrow > 0 parameters: the damped one while
// lambda > 0, with I I + lambda in II and its inverse in Iinv, else the
// Newton-Raphson one with I^-1 in Iinv; delta is not yet scaled.  work holds
// np doubles.
void theta_direction(matrix* I, vector* U, double lambda, matrix* II, matrix* Iinv,
                     double* work, vector* delta);

// The end of the damped phase, judged on the previous step's size maxdelt.
void end_damping_if_small(double maxdelt, double* lambda, const double* lambdanext,
                          double* stepsize);

// The size of the step (returned; the next maxdelt), then a Newton-Raphson
// step scaled by stepsize (a damped one is taken whole).
double finish_step(vector* delta, double lambda, double stepsize);

// The iteration block of trace level 2 and above.
void trace_theta_step(int iteration, vector* theta, vector* U, matrix* Iinv, matrix* I,
                      vector* delta);

// After convergence (sumscore below bound, or nothing to estimate) the
// iteration counter jumps to maxiter - 2, so that exactly one more pass, the
// one that keeps what the variance stage needs, follows.  The test goes into
// the fit's report (toolkit/fit_report.h).
void skip_to_last_pass_if_converged(double sumscore, int np, int maxiter, double bound,
                                    int* iteration);

// A pass whose step left theta exactly where it was, in a fit where nothing
// else the next pass reads changes either (no damping, no trace, no printed
// failure), would be repeated as it stands up to the last pass.  The counter
// jumps to maxiter - 2, as after convergence, and the report records the
// passes skipped as the full loop would have: each one's criterion (sumscore
// against bound, not met) and its step's failures (step_failures each).
void skip_repeated_passes(double sumscore, double bound, int step_failures, int maxiter,
                          int* iteration);

#endif
