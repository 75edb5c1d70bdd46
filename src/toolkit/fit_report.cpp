/*
 * Writes a fit's progress and failures straight into two caller-owned arrays, reached through one
 * file-wide record that also holds the current place in the fit. begin_fit_report must come first,
 * since a null ints pointer is what marks reporting as off and turns the recording calls into
 * no-ops. Place-setting calls only update the record, and a later failure copies the place from
 * there. finish_fit_report derives the status from the accumulated slots and then detaches the
 * arrays.
 */
#include "toolkit/fit_report.h"

#include <cmath>

namespace {

constexpr int slot_status = 0, slot_iterations = 1, slot_converged = 2, slot_converged_at = 3,
              slot_unconverged_times = 4, slot_first_unconverged = 5, stage_block = 6,
              stage_size = 6;
constexpr int value_criterion = 0, value_bound = 1, stage_values = 2;

struct Report {
    int* ints = nullptr;
    double* values = nullptr;
    int stage = stage_step;
    int iteration = 0;
    int time = -1;
    double time_value = NAN;
    const int* parameter_map = nullptr;
    bool by_grid_time = false;
    int left_out = 0;
};

Report current;

// With stage_final = 2 the block starts at 6 + 6 * 2 = 18 and ends at 23, the last of the 24 ints,
// so a new stage or slot needs a larger fit_report_ints.
int* stage_ints(int stage) { return current.ints + stage_block + stage_size * stage; }
double* stage_doubles(int stage) { return current.values + stage_values + 2 * stage; }

}  // namespace

void begin_fit_report(int* ints, double* values) {
    current = Report{};
    // The pointers must be set before the stage loop below, because stage_ints and stage_doubles
    // address the arrays through current.
    current.ints = ints;
    current.values = values;
    for (int k = 0; k < fit_report_ints; ++k) ints[k] = 0;
    for (int k = 0; k < fit_report_values; ++k) values[k] = 0.0;
    ints[slot_converged_at] = -1;
    ints[slot_first_unconverged] = -1;
    for (int s = stage_time; s <= stage_final; ++s) {
        stage_ints(s)[2] = -1;
        stage_ints(s)[3] = -1;
        stage_doubles(s)[0] = NAN;
        stage_doubles(s)[1] = NAN;
    }
}

void finish_fit_report() {
    if (!current.ints) return;
    int* r = current.ints;
    // In this mode convergence is known only now, from the count of grid times that missed their
    // criterion.
    if (current.by_grid_time) r[slot_converged] = r[slot_unconverged_times] == 0;
    // The parts are distinct bits, so they add without clashing: failures met, converged and
    // left_out 4 give 1 + 0 + 4 = 5.
    r[slot_status] =
        (reported_failures() > 0 ? 1 : 0) + (r[slot_converged] ? 0 : 2) + current.left_out;
    drop_fit_report();
}

void drop_fit_report() { current = Report{}; }

bool fit_report_on() { return current.ints != nullptr; }

void report_left_out(int part) { current.left_out |= part; }

int reported_failures() {
    if (!current.ints) return 0;
    int failures = 0;
    for (int s = stage_time; s <= stage_final; ++s) failures += stage_ints(s)[0];
    return failures;
}

void report_where(int stage, int iteration, int time, double time_value) {
    current.stage = stage;
    current.iteration = iteration;
    current.time = time;
    current.time_value = time_value;
}

void report_stage(int stage) { current.stage = stage; }

void report_parameter_map(const int* positions) { current.parameter_map = positions; }

void report_failure(int cause, int parameter, int info, double rcond) {
    if (!current.ints) return;
    int* s = stage_ints(current.stage);
    // Every failure is counted, but only the first one fills the remaining slots of the stage.
    if (s[0]++ > 0) return;
    // The map is held by pointer, not copied, so its owner must reset it to null before releasing
    // it, as invert_on_support does. A parameter of -1 skips the lookup.
    if (parameter >= 0 && current.parameter_map) parameter = current.parameter_map[parameter];
    s[1] = cause;
    s[2] = current.time;
    s[3] = parameter;
    s[4] = current.iteration;
    s[5] = info;
    double* v = stage_doubles(current.stage);
    v[0] = rcond;
    v[1] = current.time_value;
}

void report_repeated_failures(int stage, int count) {
    if (!current.ints || count <= 0) return;
    stage_ints(stage)[0] += count;
}

void report_criterion(int iteration, double value, double bound, bool met) {
    if (!current.ints) return;
    int* r = current.ints;
    ++r[slot_iterations];
    current.values[value_criterion] = value;
    current.values[value_bound] = bound;
    // Convergence latches: a later iteration that misses the bound still updates the value and
    // bound but leaves the first converged iteration in place.
    if (met && !r[slot_converged]) {
        r[slot_converged] = 1;
        r[slot_converged_at] = iteration;
    }
}

void report_by_grid_time() { current.by_grid_time = true; }

void report_grid_time(int time, int iterations, double value, double bound, bool met) {
    if (!current.ints) return;
    int* r = current.ints;
    if (iterations > r[slot_iterations]) r[slot_iterations] = iterations;
    // a missing value counts as the largest
    double& worst = current.values[value_criterion];
    if (!(value <= worst)) worst = value;
    current.values[value_bound] = bound;
    if (!met && r[slot_unconverged_times]++ == 0) r[slot_first_unconverged] = time;
}
