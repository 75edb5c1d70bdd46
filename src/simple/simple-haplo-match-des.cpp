// simplehaplosurvmatch: the simple model for matched donor/patient units who
// share one genotype, one row per (donor pair, patient pair), and the fixed
// store Fst.
#include "design/design_callbacks.h"
#include "genotype/pair_prior.h"
#include "simple/simple_model.h"
#include "toolkit/fit_report.h"

namespace {

// Slots of the matched entry's fixed store, Ntimes^2 references of a table
// of baseline propagation matrices.
constexpr long fst_slots = 25000000;

}  // namespace

// The fixed store itself.  The engine propagates the baseline iid terms by
// a recursion, so no table is formed and the store stays zero; it is kept
// exported, and its size still bounds the number of grid times (one event
// each, ties = 0) for which the matched entry forms the martingale part of
// those terms.  Beyond it the part is left out: printed by the plain entry,
// a code in the fit report of its twin (R warns).
extern "C" {
__attribute__((visibility("default"))) matrix* Fst[fst_slots];
}

namespace {

int donor_patient_rows(int pair_count) { return pair_count * pair_count; }

// row t = a pair_count + b: donor pair a, patient pair b
void donor_patient_pairs(int firstpair, int pair_count, int t, int* donor, int* patient) {
    *donor = firstpair + 2 * (t / pair_count);
    *patient = firstpair + 2 * (t % pair_count);
}

double donor_patient_prior(const int* pairs, int donor, int patient, const double* freq) {
    return pair_prior(pairs + donor, freq) * pair_prior(pairs + patient, freq);
}

// The patient pair's gradient is scaled by the donor's prior, the other
// factor of pi(a, b).
double donor_prior(const int* pairs, int donor, int, const double* freq) {
    return pair_prior(pairs + donor, freq);
}

void donor_patient_x_design(DesignRow& r, int* pairs, SEXP xdesign, SEXP env) {
    haplodesignMM(r.xrow, r.zrow, pairs + r.first, pairs + r.second, r.xh, xdesign, env);
}

void donor_patient_z_design(DesignRow& r, int* pairs, SEXP zdesign, SEXP env) {
    haplodesignMM(r.zrow, r.zrow, pairs + r.first, pairs + r.second, r.zh, zdesign, env);
}

void trace_donor_patient_design(const DesignRow& r, const int* pairs, const double* freq) {
    const int* hd = pairs + r.first;
    const int* hp = pairs + r.second;
    Rprintf("================================ \n");
    Rprintf(" %d %d %d %d %d %d \n", r.person, r.local / r.npairs, r.local % r.npairs, r.row,
            r.first, r.second);
    Rprintf(" hap1 hap2 %d %d  \n", hd[0], hd[1]);
    Rprintf(" hap1 hap2 %d %d  \n", hp[0], hp[1]);
    print_vec(r.zrow);
    print_vec(r.zh);
    print_vec(r.xrow);
    print_vec(r.xh);
    Rprintf(" %lf %d %d \n", pair_prior(hd, freq), hd[0], hd[1]);
    Rprintf("================================ \n");
}

// The bound of the store: Ntimes^2 slots.
bool fits_fst(int ntimes) {
    if (static_cast<long>(ntimes) * ntimes <= fst_slots) return true;
    if (fit_report_on()) {
        report_left_out(left_out_baseline_martingale);
        return false;
    }
    Rprintf("Many jump times: may cause memory problems %d \n", ntimes);
    Rprintf("May increase size of Fst in simple-haplo-match-des to %d\n", ntimes);
    Rprintf("then recompile %d\n", ntimes);
    return false;
}

const SimpleRowPolicy donor_patient_rows_policy = {
    "simplehaplosurvmatch",
    "unit and (donor pair, patient pair)",
    donor_patient_rows,
    donor_patient_pairs,
    donor_patient_prior,
    donor_prior,
    donor_patient_x_design,
    donor_patient_z_design,
    trace_donor_patient_design,
    true,  // floor_negative_weight
    "Levenberg-Marquardt step, sumscore, maxdelt %d %lf %lf \n",
    " Newton-Raphson step, sumscore %d %lf %lf \n",
    fits_fst,  // baseline_iid_fits
};

}  // namespace

QV_EXPORT void simplehaplosurvmatch(SURVIVAL_PARAMS) {
    SURVIVAL_IGNORE_UNREAD;
    PlainEntrySettings plain;
    fit_simple_model(SURVIVAL_ARGS_PLAIN(plain), donor_patient_rows_policy);
}

QV_EXPORT void simplehaplosurvmatchExt(SURVIVAL_EXT_PARAMS) {
    fit_simple_model(SurvivalArgs{QV_NAMES(SURVIVAL_EXT_TABLE)}, donor_patient_rows_policy);
}
