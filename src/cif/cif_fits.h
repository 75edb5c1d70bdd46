// The two fitting engines.  Each serves its single-pair entry and its matched
// donor-patient twin; a small policy carries what the twins do differently.
#ifndef QUORVANE_CIF_CIF_FITS_H
#define QUORVANE_CIF_CIF_FITS_H

#include "cif/cif_data.h"
#include "entries/cif_entries.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"

// The arguments by name, for handing them on: inside a time-varying entry,
// CIF_SEMI_ARGS is exactly the hand-over to the semiparametric fit (all but
// the starting coefficients, the frequency switch behind the frequency design).
#define CIF_SEMI_ARGS QV_NAMES(CIF_SEMI_TABLE)
#define CIF_TIMEVARYING_ARGS QV_NAMES(CIF_TIMEVARYING_TABLE)
#define CIF_SEMI_EXT_ARGS QV_NAMES(CIF_SEMI_EXT_TABLE)

// beta(t) fitted grid time by grid time.
struct TimeVaryingArgs {
    CifData d;
    const double* betastart;
    double* scoreproc;  // T x (px+1)
};

struct TimeVaryingPolicy {
    Pairing pairing;
    int design_trace_from;       // traceprs level printing D at the first step
    bool interrupt_after_setup;
};

// A(t) and the constant effects gamma fitted together.
struct SemiArgs {
    CifData d;
    ZDesign z;
    double* gam;     // pz, start in, estimate out
    double* gamvar;  // pz x pz
    const double* tpow;
    double* iidgam;  // nclust x pz
};

struct SemiPolicy {
    Pairing pairing;
    int design_trace_level;         // traceprs printing DA, DG at the first step
    bool design_trace_from_level;   // print at that level and above, else at it only
    int covariate_trace_level;      // traceprs printing X0, Z0
    bool covariate_trace_before;    // print them before the designs are evaluated
    bool interrupt_before_iid;      // check for an interrupt after the iterations
    bool add_iidgam;                // add the gamma iid terms instead of writing them
};

void fit_timevarying(const TimeVaryingArgs& a, const TimeVaryingPolicy& policy);
void fit_semi(const SemiArgs& a, const SemiPolicy& policy);

// Runs fit() as one guarded entry call, keeping a report in report and
// report_values when they are given (the ...Ext entries).
template <class Fit>
void run_cif_fit(int* report, double* report_values, Fit&& fit) {
    guarded_call([&] {
        if (report) begin_fit_report(report, report_values);
        fit();
        finish_fit_report();
    });
}

// The unpacking of the host's arguments into the records above.
TimeVaryingArgs timevarying_args(CIF_TIMEVARYING_PARAMS);
SemiArgs semi_args(CIF_SEMI_PARAMS);

#endif
