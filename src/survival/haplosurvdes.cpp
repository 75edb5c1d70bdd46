// haplosurvdes: a row of a person is one listed pair h = (a, b), with prior
// f_a f_b and designs from FhaplodesMM ("x" = xrec row, "z" = zrec row, "h").
#include "design/design_callbacks.h"
#include "genotype/pair_prior.h"
#include "survival/survival_row_policy.h"

namespace {

int pair_rows(int m) { return m; }

double listed_pair_prior(const int* pairs, int, int r, const double* freq) {
    return pair_prior(pairs + 2 * r, freq);
}

const int* own_pair(const int* pairs, int, int r) { return pairs + 2 * r; }

double unit_factor(const int*, int, int, const double*) { return 1.0; }

void pair_x(const int* pairs, int, int r, vector* xrow, vector* zrow, vector* x,
            const SurvivalArgs& a) {
    FhaplodesMM(xrow, zrow, const_cast<int*>(pairs + 2 * r), x, a.xdesign, a.env);
}

void pair_z(const int* pairs, int, int r, vector* xrow, vector* zrow, vector* z,
            const SurvivalArgs& a) {
    FhaplodesMM(xrow, zrow, const_cast<int*>(pairs + 2 * r), z, a.zdesign, a.env);
}

const RecordRowPolicy pair_policy = {
    pair_rows, listed_pair_prior, own_pair, unit_factor, pair_x, pair_z,
    " Levenberg-Marquardt steps, sumscore, maxdelt %d %lf %lf \n",
    " Newton-Raphson steps, sumscore %d %lf %lf \n",
};

}  // namespace

QV_EXPORT void haplosurvdes(SURVIVAL_PARAMS) {
    SURVIVAL_IGNORE_UNREAD;
    PlainEntrySettings plain;
    run_survival_entry(SURVIVAL_ARGS_PLAIN(plain), pair_policy);
}

QV_EXPORT void haplosurvdesExt(SURVIVAL_EXT_PARAMS) {
    run_survival_entry(SurvivalArgs{QV_NAMES(SURVIVAL_EXT_TABLE)}, pair_policy);
}
