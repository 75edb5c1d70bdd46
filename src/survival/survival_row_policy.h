// The enumeration policy that tells the unmatched record-table entry (one row
// per listed pair) from the matched one (one row per donor-patient
// combination); the arguments of both are entries/survival_entries.h's table.
#ifndef QUORVANE_SURVIVAL_SURVIVAL_ROW_POLICY_H
#define QUORVANE_SURVIVAL_SURVIVAL_ROW_POLICY_H

#include "entries/survival_entries.h"
#include "toolkit/matrix.h"

// What a row of a person is.  `pairs` points at the person's list of m pairs.
struct RecordRowPolicy {
    int (*rows_of)(int m);
    // Prior weight pi of row r.
    double (*prior)(const int* pairs, int m, int r, const double* freq);
    // The pair whose prior gradient G enters the haplotype-parameter terms,
    // and the factor c of the row's prior that G is scaled by: the terms use
    // dpi/dgamma = c G, the other factors of pi held fixed.
    const int* (*gradient_pair)(const int* pairs, int m, int r);
    double (*gradient_factor)(const int* pairs, int m, int r, const double* freq);
    // x(row) into x (px values) and z(row) into z (pz values) from the
    // design calls, with the record's covariate rows xrow and zrow.
    void (*x_design)(const int* pairs, int m, int r, vector* xrow, vector* zrow, vector* x,
                     const SurvivalArgs& args);
    void (*z_design)(const int* pairs, int m, int r, vector* xrow, vector* zrow, vector* z,
                     const SurvivalArgs& args);
    // Step lines: iteration, sumscore, maxdelt.
    const char* damped_step_line;
    const char* newton_step_line;
};

// Validates the indices the entry trusts, then runs the fit under the call's
// storage guard.
void run_survival_entry(const SurvivalArgs& args, const RecordRowPolicy& policy);

#endif
