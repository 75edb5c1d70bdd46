// The single-pair entries: every person carries one unobserved pair from the
// pairs compatible with the genotype.
#include "cif/cif_fits.h"

namespace {

constexpr TimeVaryingPolicy single_timevarying{Pairing::single, 1, false};
constexpr SemiPolicy single_semi{Pairing::single, 1, true, 3, false, false, false};

}  // namespace

void haplocif(CIF_TIMEVARYING_PARAMS) {
    if (*semi) {
        semihaplo(CIF_SEMI_ARGS);
        return;
    }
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
    run_cif_fit(report, report_values, [&] {
        fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), single_timevarying);
    });
}

void semihaploExt(CIF_SEMI_EXT_PARAMS) {
    run_cif_fit(report, report_values, [&] { fit_semi(semi_args(CIF_SEMI_ARGS), single_semi); });
}
