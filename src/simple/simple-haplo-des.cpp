// simplehaplosurvdes: the simple haplotype survival model, one row per
// listed pair of each person.
#include "design/design_callbacks.h"
#include "genotype/pair_prior.h"
#include "simple/simple_model.h"

namespace {

int one_row_per_pair(int pair_count) { return pair_count; }

// pairs holds two haplotypes per pair, so row 2 of a person whose pairs start at 6 is at 10. Both
// positions are the same because the row has one pair; the prior and the designs read only the
// first.
void own_pair(int firstpair, int, int t, int* first, int* second) {
    *first = *second = firstpair + 2 * t;
}

double listed_pair_prior(const int* pairs, int first, int, const double* freq) {
    return pair_prior(pairs + first, freq);
}

// A row's prior is that of a single pair, so its gradient has no second factor to carry.
double unit_factor(const int*, int, int, const double*) { return 1.0; }

void pair_x_design(DesignRow& r, int* pairs, SEXP xdesign, SEXP env) {
    FhaplodesMM(r.xrow, r.zrow, pairs + r.first, r.xh, xdesign, env);
}

void pair_z_design(DesignRow& r, int* pairs, SEXP zdesign, SEXP env) {
    FhaplodesMM(r.xrow, r.zrow, pairs + r.first, r.zh, zdesign, env);
}

void trace_pair_design(const DesignRow& r, const int* pairs, const double* freq) {
    const int* h = pairs + r.first;
    Rprintf("=======Design========================= \n");
    // The last number is the pair's position in pairs: with one row per pair over all persons, row
    // 7 starts at 14, the same as r.first.
    Rprintf(" %d %d %d %d \n", r.person, r.local, r.row, 2 * r.row);
    Rprintf(" hap1 hap2 %d %d  \n", h[0], h[1]);
    print_vec(r.zrow);
    print_vec(r.zh);
    print_vec(r.xrow);
    print_vec(r.xh);
    Rprintf(" %lf %d %d \n", pair_prior(h, freq), h[0], h[1]);
    Rprintf("=============================== \n");
}

// The initializers are positional and must follow the field order of SimpleRowPolicy. With the
// last one null, set_up keeps the baseline martingale part for any number of grid times.
const SimpleRowPolicy pair_rows = {
    "simplehaplosurvdes",
    "person and pair",
    one_row_per_pair,
    own_pair,
    listed_pair_prior,
    unit_factor,
    pair_x_design,
    pair_z_design,
    trace_pair_design,
    false,  // floor_negative_weight
    " Levenberg-Marquardt steps, sumscore, maxdelt %d %lf %lf \n",
    " Newton-Raphson steps, sumscore %d %lf %lf \n",
    nullptr,  // baseline_iid_fits: always
};

}  // namespace

QV_EXPORT void simplehaplosurvdes(SURVIVAL_PARAMS) {
    SURVIVAL_IGNORE_UNREAD;
    PlainEntrySettings plain;
    fit_simple_model(SURVIVAL_ARGS_PLAIN(plain), pair_rows);
}

// The record is filled straight from the extended parameter list, without PlainEntrySettings; the
// row policy and the fit are those of the plain entry.
QV_EXPORT void simplehaplosurvdesExt(SURVIVAL_EXT_PARAMS) {
    fit_simple_model(SurvivalArgs{QV_NAMES(SURVIVAL_EXT_TABLE)}, pair_rows);
}
