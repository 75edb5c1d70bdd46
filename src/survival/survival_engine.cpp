// The record-table survival fit read as its phases.
#include "genotype/genotype.h"
#include "kit/records_schedule.h"
#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"

namespace {

// The indices the fit trusts: record persons and pair numbers.
void check_indices(const SurvivalArgs& a) {
    const int n = *a.npersons;
    // Ids count from 0 but the message counts records from 1: with n = 3, an id of 3 in the first
    // record reads as record 1 is 3, outside 0 .. 2.
    for (int k = 0; k < *a.nrec; ++k)
        if (a.id[k] < 0 || a.id[k] >= n)
            Rf_error("'id' of record %d is %d, outside 0 .. %d", k + 1, a.id[k], n - 1);
    check_pair_list(a.pairs, a.npairs, n, *a.nhap);
    if (*a.ties == 1 && !grid_is_strictly_increasing(a.times, *a.Ntimes))
        Rf_error("'times' must be distinct and increasing when tied events jump together "
                 "(ties = 1)");
}

}  // namespace

void run_survival_entry(const SurvivalArgs& args, const RecordRowPolicy& policy) {
    // Checked before the guarded call, so a bad index stops the call before the report begins or
    // set_up runs.
    check_indices(args);
    guarded_call([&] {
        if (args.report) begin_fit_report(args.report, args.report_values);
        RecordFit f;
        set_up(f, args, policy);
        iterate(f);
        // Must follow iterate, whose last pass fills the f.last arrays this stage reads.
        variance_and_influence(f);
        parameter_outputs(f.size, args, f.params, f.var);
        if (*args.resample == 1) resampling(f);
        finish_fit_report();
    });
}
