// simplehaplosurvmatch: the simple model for matched donor/patient units who
// share one genotype, one row per (donor pair, patient pair), and the fixed
// store Fst that holds the references of its baseline propagation table.
#include <cstring>

#include "design/design_callbacks.h"
#include "simple/simple_model.h"
#include "toolkit/call_storage.h"

// Fixed store of the matched entry: slot k + Ntimes*l refers to the px x px
// propagation matrix Prop(k, l).  Its contents mean nothing between calls.
extern "C" {
__attribute__((visibility("default"))) matrix* Fst[25000000];
}

namespace {

constexpr long fst_slots = 25000000;

int donor_patient_rows(int K) { return K * K; }

// row t = a K + b: donor pair a, patient pair b
void donor_patient_pairs(int firstpair, int K, int t, int* donor, int* patient) {
    *donor = firstpair + 2 * (t / K);
    *patient = firstpair + 2 * (t % K);
}

double donor_patient_prior(const int* pairs, int donor, int patient, const double* freq) {
    return freq[pairs[donor]] * freq[pairs[donor + 1]] * freq[pairs[patient]] *
           freq[pairs[patient + 1]];
}

// The patient pair's gradient is scaled by the donor's prior, the other
// factor of pi(a, b).
double donor_prior(const int* pairs, int donor, int, const double* freq) {
    return freq[pairs[donor]] * freq[pairs[donor + 1]];
}

void donor_patient_design(DesignRow& r, int* pairs, SEXP xdesign, SEXP zdesign, SEXP env) {
    int* hd = pairs + r.first;
    int* hp = pairs + r.second;
    haplodesignMM(r.xrow, r.zrow, hd, hp, r.xh, xdesign, env);
    haplodesignMM(r.zrow, r.zrow, hd, hp, r.zh, zdesign, env);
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
    Rprintf(" %lf %d %d \n", freq[hd[0]] * freq[hd[1]], hd[0], hd[1]);
    Rprintf("================================ \n");
}

// The table fits when Ntimes^2 slots are available.
bool reserve_fst(int ntimes) {
    if (static_cast<long>(ntimes) * ntimes <= fst_slots) return true;
    Rprintf("Many jump times: may cause memory problems %d \n", ntimes);
    Rprintf("May increase size of Fst in simple-haplo-match-des to %d\n", ntimes);
    Rprintf("then recompile %d\n", ntimes);
    return false;
}

// Only the entries the variance stage reads, 1 <= k <= l <= T-1, are made;
// their records and entries come from two blocks of the call's ledger.
//   Prop(l, l) = I - pmat[l],  Prop(l-1, l) = I - pmat[l],
//   Prop(k, l) = Prop(k, l-1) (I - pmat[l]) for k < l-1.
void form_fst(int ntimes, int px, const double* pmat) {
    const long T = ntimes, used = (T - 1) * T / 2;
    if (used <= 0) return;
    matrix* records = scratch<matrix>(used);
    double* entries = scratch<double>(static_cast<std::size_t>(used) * px * px + 1);
    long next = 0;
    for (int l = 1; l < ntimes; ++l) {
        const double* P = pmat + static_cast<std::size_t>(l) * px * px;
        for (int k = 1; k <= l; ++k, ++next) {
            matrix* M = &records[next];
            *M = matrix{px, px, entries + static_cast<std::size_t>(next) * px * px};
            Fst[k + T * l] = M;
            if (k >= l - 1) {
                for (int c = 0; c < px; ++c)
                    for (int r = 0; r < px; ++r) ME(M, r, c) = (r == c ? 1.0 : 0.0) - P[r + px * c];
                continue;
            }
            matrix* prev = Fst[k + T * (l - 1)];
            for (int c = 0; c < px; ++c)
                for (int r = 0; r < px; ++r) {
                    double s = ME(prev, r, c);
                    for (int q = 0; q < px; ++q) s -= ME(prev, r, q) * P[q + px * c];
                    ME(M, r, c) = s;
                }
        }
    }
}

matrix* fst_entry(int ntimes, int k, int l) { return Fst[k + static_cast<long>(ntimes) * l]; }

// Frees the table's two blocks and clears the slots that referred to them.
void release_fst(int ntimes) {
    const long T = ntimes;
    if (T < 2) return;
    matrix* records = Fst[1 + T];
    call_free(records->entries);
    call_free(records);
    for (long l = 1; l < T; ++l) std::memset(&Fst[1 + T * l], 0, sizeof(matrix*) * l);
}

const PropagationTable fst_table = {reserve_fst, form_fst, fst_entry, release_fst};

const RowPolicy donor_patient_rows_policy = {
    "simplehaplosurvmatch",
    donor_patient_rows,
    donor_patient_pairs,
    donor_patient_prior,
    donor_prior,
    donor_patient_design,
    trace_donor_patient_design,
    true,
    "Levenberg-Marquardt step, sumscore, maxdelt %d %lf %lf \n",
    " Newton-Raphson step, sumscore %d %lf %lf \n",
    &fst_table,
};

}  // namespace

QV_EXPORT void simplehaplosurvmatch(SIMPLE_ARGUMENTS(SIMPLE_PARAMETER, SIMPLE_COMMA)) {
    const SimpleArgs args = {SIMPLE_ARGUMENTS(SIMPLE_NAME, SIMPLE_COMMA)};
    fit_simple_model(args, donor_patient_rows_policy);
}
