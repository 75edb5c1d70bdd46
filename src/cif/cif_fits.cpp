// The single-pair entries: every person carries one unobserved pair from the
// pairs compatible with the genotype.
#include "cif/cif_fits.h"

namespace {

constexpr TimeVaryingPolicy single_timevarying_policy() {
    TimeVaryingPolicy p{};
    p.pairing = Pairing::single;
    p.design_trace_from = 1;
    p.interrupt_after_setup = false;
    return p;
}

constexpr SemiPolicy single_semi_policy() {
    SemiPolicy p{};
    p.pairing = Pairing::single;
    p.design_trace_level = 1;
    // Designs print at traceprs 1 and at each level above it; with false they would print at 1
    // only, and the covariates printed at 3 would come without them.
    p.design_trace_from_level = true;
    p.covariate_trace_level = 3;
    p.covariate_trace_before = false;
    p.interrupt_before_iid = false;
    p.add_iidgam = false;
    return p;
}

constexpr TimeVaryingPolicy single_timevarying = single_timevarying_policy();
constexpr SemiPolicy single_semi = single_semi_policy();

}  // namespace

void haplocif(CIF_TIMEVARYING_PARAMS) {
    // Handed over before run_cif_fit, so that the semiparametric entry opens the guarded call
    // itself. The macro passes the parameters by name, which covers the different place of
    // freqfixed in the other list; betastart is dropped.
    if (*semi) {
        semihaplo(CIF_SEMI_ARGS);
        return;
    }
    // The host's arguments are unpacked inside the guarded call, and the null pointers skip
    // begin_fit_report.
    run_cif_fit(nullptr, nullptr, [&] {
        fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), single_timevarying);
    });
}

void semihaplo(CIF_SEMI_PARAMS) {
    run_cif_fit(nullptr, nullptr, [&] { fit_semi(semi_args(CIF_SEMI_ARGS), single_semi); });
}

void haplocifExt(CIF_TIMEVARYING_EXT_PARAMS) {
    if (*semi) {
        semihaploExt(CIF_SEMI_EXT_ARGS);
        return;
    }
    // With a null report this runs as haplocif does.
    run_cif_fit(report, report_values, [&] {
        fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), single_timevarying);
    });
}

void semihaploExt(CIF_SEMI_EXT_PARAMS) {
    run_cif_fit(report, report_values, [&] { fit_semi(semi_args(CIF_SEMI_ARGS), single_semi); });
}
