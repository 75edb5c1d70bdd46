// haplosurvmatch: a person is a donor-patient unit sharing one list of m
// pairs; a row is a combination (hD, hP), hD outer and hP inner, m^2 in all,
// with prior pi(hD) pi(hP), the patient pair's prior gradient, and designs
// from haplodesignMM ("x", "z", "hd", "hp"); the z design sees the zrec row as
// both "x" and "z".
#include "design/design_callbacks.h"
#include "genotype/pair_prior.h"
#include "survival/survival_row_policy.h"

namespace {

int combination_rows(int m) { return m * m; }

const int* donor(const int* pairs, int m, int r) { return pairs + 2 * (r / m); }
const int* patient(const int* pairs, int m, int r) { return pairs + 2 * (r % m); }

double combination_prior(const int* pairs, int m, int r, const double* freq) {
    return pair_prior(donor(pairs, m, r), freq) * pair_prior(patient(pairs, m, r), freq);
}

// The donor's prior: the gradient is the patient pair's alone.
double donor_prior(const int* pairs, int m, int r, const double* freq) {
    return pair_prior(donor(pairs, m, r), freq);
}

void combination_x(const int* pairs, int m, int r, vector* xrow, vector* zrow, vector* x,
                   const SurvivalArgs& a) {
    haplodesignMM(xrow, zrow, const_cast<int*>(donor(pairs, m, r)),
                  const_cast<int*>(patient(pairs, m, r)), x, a.xdesign, a.env);
}

void combination_z(const int* pairs, int m, int r, vector*, vector* zrow, vector* z,
                   const SurvivalArgs& a) {
    haplodesignMM(zrow, zrow, const_cast<int*>(donor(pairs, m, r)),
                  const_cast<int*>(patient(pairs, m, r)), z, a.zdesign, a.env);
}

const RecordRowPolicy combination_policy = {
    combination_rows, combination_prior, patient, donor_prior, combination_x, combination_z,
    "Levenberg-Marquardt step, sumscore, maxdelt %d %lf %lf \n",
    " Newton-Raphson step, sumscore %d %lf %lf \n",
};

}  // namespace

QV_EXPORT void haplosurvmatch(SURVIVAL_PARAMS) {
    SURVIVAL_IGNORE_UNREAD;
    PlainEntrySettings plain;
    run_survival_entry(SURVIVAL_ARGS_PLAIN(plain), combination_policy);
}

QV_EXPORT void haplosurvmatchExt(SURVIVAL_EXT_PARAMS) {
    run_survival_entry(SurvivalArgs{QV_NAMES(SURVIVAL_EXT_TABLE)}, combination_policy);
}
