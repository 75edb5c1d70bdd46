// haplosurvmatch: a person is a donor-patient unit sharing one list of m
// pairs; a row is a combination (hD, hP), hD outer and hP inner, m^2 in all,
// with prior pi(hD) pi(hP), the patient pair's prior gradient, and designs
// from haplodesignMM ("x", "z", "hd", "hp"); the z design sees the zrec row as
// both "x" and "z".
#include "design/design_callbacks.h"
#include "survival/survival_args.h"

namespace {

int combination_rows(int m) { return m * m; }

const int* donor(const int* pairs, int m, int r) { return pairs + 2 * (r / m); }
const int* patient(const int* pairs, int m, int r) { return pairs + 2 * (r % m); }

double combination_prior(const int* pairs, int m, int r, const double* freq) {
    const int* hd = donor(pairs, m, r);
    const int* hp = patient(pairs, m, r);
    return freq[hd[0]] * freq[hd[1]] * freq[hp[0]] * freq[hp[1]];
}

// The donor's prior: the gradient is the patient pair's alone.
double donor_prior(const int* pairs, int m, int r, const double* freq) {
    const int* hd = donor(pairs, m, r);
    return freq[hd[0]] * freq[hd[1]];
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

QV_EXPORT void haplosurvmatch(QV_SURVIVAL_PARAMS) {
    run_survival_entry(SurvivalArgs{QV_SURVIVAL_ARGS}, combination_policy);
}
