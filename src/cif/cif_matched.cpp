// The matched entries: a donor and a patient share one list of compatible
// pairs and each carries one pair from it, so every quantity of a couple
// averages over the combinations (donor pair, patient pair).
#include "cif/cif_fits.h"

namespace {

constexpr TimeVaryingPolicy couple_timevarying_policy() {
    TimeVaryingPolicy p{};
    p.pairing = Pairing::couple;
    p.design_trace_from = 2;
    p.interrupt_after_setup = true;
    return p;
}

constexpr SemiPolicy couple_semi_policy() {
    SemiPolicy p{};
    p.pairing = Pairing::couple;
    p.design_trace_level = 3;
    p.design_trace_from_level = false;
    p.covariate_trace_level = 2;
    p.covariate_trace_before = true;
    p.interrupt_before_iid = true;
    p.add_iidgam = true;
    return p;
}

constexpr TimeVaryingPolicy couple_timevarying = couple_timevarying_policy();
constexpr SemiPolicy couple_semi = couple_semi_policy();

}  // namespace

void cifhaplomatch(CIF_TIMEVARYING_PARAMS) {
    if (*semi) {
        crfitsemimatch(CIF_SEMI_ARGS);
        return;
    }
    run_cif_fit(nullptr, nullptr, [&] {
        fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), couple_timevarying);
    });
}

void crfitsemimatch(CIF_SEMI_PARAMS) {
    run_cif_fit(nullptr, nullptr, [&] { fit_semi(semi_args(CIF_SEMI_ARGS), couple_semi); });
}

void cifhaplomatchExt(CIF_TIMEVARYING_EXT_PARAMS) {
    if (*semi) {
        crfitsemimatchExt(CIF_SEMI_EXT_ARGS);
        return;
    }
    run_cif_fit(report, report_values, [&] {
        fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), couple_timevarying);
    });
}

void crfitsemimatchExt(CIF_SEMI_EXT_PARAMS) {
    run_cif_fit(report, report_values, [&] { fit_semi(semi_args(CIF_SEMI_ARGS), couple_semi); });
}
