// What a fit tells its caller besides its numbers: whether it converged, in
// how many iterations, and every numerical failure (a matrix that could not be
// inverted, a score with missing values) with where it happened.  The entries
// that take a report (haplosurvdesExt and the other ...Ext entries) fill two
// arrays their caller passes, laid out here once for every family:
//
//   report (int, fit_report_ints values)
//     0  status: 0 fine; + 1 numerical failures were met; + 2 not converged;
//        + 4 a part of the variances was left out (LeftOut)
//     1  iterations run (steps taken; the time-by-time fit: the most at one
//        grid time)
//     2  converged: 1 when the convergence criterion was met (the
//        time-by-time fit: at every grid time fitted without a failure)
//     3  the iteration at which it was first met, -1 if never
//     4  grid times whose criterion was not met (time-by-time fit)
//     5  the first of them (0-based), -1 if none
//     then one block per stage (FitStage) at 6 + 6 * stage:
//       + 0 failures in the stage  + 1 cause of the first (FailureCause)
//       + 2 its time index (0-based, -1 for none)  + 3 its parameter
//       (0-based position in the matrix or vector, -1 for none)
//       + 4 its iteration  + 5 LAPACK's info (0 where none)
//   values (double, fit_report_values values)
//     0  the criterion's last value (absolute score sum, or step sum; the
//        time-by-time fit: the largest over the grid times)
//     1  the bound it is held to
//     then per stage at 2 + 2 * stage: + 0 the reciprocal condition estimate
//     of the first failure (NaN where not estimated), + 1 its time (NaN for
//     none)
//
// While a report is being kept, the failures are recorded instead of printed;
// the entries without a report print them as they always have.
#ifndef QUORVANE_TOOLKIT_FIT_REPORT_H
#define QUORVANE_TOOLKIT_FIT_REPORT_H

constexpr int fit_report_ints = 24;
constexpr int fit_report_values = 8;

// Where a failure happened: a time step's own solve (the increment of A(t),
// a grid time's fit), the step in the parameters before the last iteration,
// or the last iteration's step, whose inverse the variances are built on.
enum FitStage : int { stage_time = 0, stage_step = 1, stage_final = 2 };

enum FailureCause : int {
    cause_zero_pivot = 1,           // LU factorisation met an exactly zero pivot
    cause_condition_failed = 2,     // the condition estimate itself failed
    cause_ill_conditioned = 3,      // reciprocal condition below 1e-7
    cause_inverse_failed = 4,       // the inverse from the LU factor failed
    cause_unstable_inverse = 5,     // inverse with a leading element above 1e14
    cause_missing_score = 6,        // the score holds missing values
    cause_singular_design = 7,      // a grid time's design could not be inverted
    cause_missing_step = 8,         // the step holds missing values
};

// Parts of the variances a fit may leave out, as bits of the status.
enum LeftOut : int {
    // the matched simple entry with more grid times than its fixed store
    // Fst bounds: the baseline's iid terms without their martingale part
    left_out_baseline_martingale = 4,
};

// Starts a report into the caller's arrays (zero-filled here, the time
// indices -1) for the rest of the entry call.
void begin_fit_report(int* ints, double* values);
// Writes the status and stops reporting.
void finish_fit_report();
// Stops reporting without writing: the end of every guarded call, also when
// R unwinds out of it.
void drop_fit_report();
bool fit_report_on();
// Failures recorded so far in this call (0 without a report).
int reported_failures();
// A part of the variances left out (LeftOut), into the status.
void report_left_out(int part);

// Where the fit is now; failures recorded from here on are placed there.
void report_where(int stage, int iteration, int time, double time_value);
// The stage alone, time and iteration kept.
void report_stage(int stage);
// A failure at the current place: the parameter at fault (-1 for none),
// LAPACK's info and the reciprocal condition estimate (NaN where none).
void report_failure(int cause, int parameter, int info, double rcond);
// count failures more in a stage whose first is already recorded: those of
// a pass that would be repeated unchanged, counted without running it again.
void report_repeated_failures(int stage, int count);
// Positions of the parameters of a sub-matrix being inverted in the full
// one (null when the whole matrix is inverted).
void report_parameter_map(const int* positions);

// The convergence test of one iteration: its criterion value, the bound,
// and whether it was met (the first time it is met the fit has converged).
void report_criterion(int iteration, double value, double bound, bool met);
// The time-by-time fit: it converges when every grid time fitted without a
// failure has (declared before the first grid time), and one grid time's
// iterations and its last criterion.
void report_by_grid_time();
void report_grid_time(int time, int iterations, double value, double bound, bool met);

#endif
