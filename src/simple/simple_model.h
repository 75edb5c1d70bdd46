// The simple haplotype survival model: one right-censored row per person,
// persons sorted by exit time, pair designs evaluated once.  One engine fits
// both entries; what differs between the unmatched and the matched
// donor/patient form is given to it as a SimpleRowPolicy.
#ifndef QUORVANE_SIMPLE_SIMPLE_MODEL_H
#define QUORVANE_SIMPLE_SIMPLE_MODEL_H

#include "entries/survival_entries.h"
#include "toolkit/matrix.h"

// One design row of a person: its local number t among the person's rows and
// the offsets (into `pairs`) of the two pairs it stands for.  In the
// unmatched form both offsets name the row's own pair; in the matched form
// `first` is the donor pair and `second` the patient pair.
struct DesignRow {
    int person, local, row;
    int npairs;                 // pairs of the person's genotype
    int first, second;          // offsets into `pairs`
    vector* xrow;               // the person's covariate rows
    vector* zrow;
    vector* xh;                 // x(h) and z(h) of the row
    vector* zh;
};

struct SimpleRowPolicy {
    const char* entry_name;
    // what a row of a design table stands for, in its size error
    const char* table_row;
    // rows of a person with K listed pairs, and the pairs of local row t
    int (*rows_of)(int K);
    void (*row_pairs)(int firstpair, int K, int t, int* first, int* second);
    // prior weight of the row from the frequencies, and the factor c of it
    // that the second pair's prior gradient G is scaled by: dpi/dgamma = c G
    double (*prior)(const int* pairs, int first, int second, const double* freq);
    double (*gradient_factor)(const int* pairs, int first, int second, const double* freq);
    // x(h) into r.xh and z(h) into r.zh through the host's design calls
    void (*x_design)(DesignRow& r, int* pairs, SEXP xdesign, SEXP env);
    void (*z_design)(DesignRow& r, int* pairs, SEXP zdesign, SEXP env);
    void (*trace_design)(const DesignRow& r, const int* pairs, const double* freq);
    // a negative weight is floored at 1e-6 in W and its derivatives
    bool floor_negative_weight;
    const char* lm_step_trace;
    const char* nr_step_trace;
    // One event per grid time only: whether the martingale part of the
    // baseline iid terms is formed for this many grid times (null: always).
    // With tied events (ties = 1) it is always formed.
    bool (*baseline_iid_fits)(int ntimes);
};

void fit_simple_model(const SurvivalArgs& args, const SimpleRowPolicy& policy);

#endif
