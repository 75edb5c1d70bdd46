// The single-pair entries: every person carries one unobserved pair from the
// pairs compatible with the genotype.
#include "cif/cif_fits.h"
#include "toolkit/call_storage.h"

namespace {

constexpr TimeVaryingPolicy single_timevarying{Pairing::single, 1, false};
constexpr SemiPolicy single_semi{Pairing::single, 1, true, 3, false, false, false};

}  // namespace

void haplocif(CIF_TIMEVARYING_PARAMS) {
    if (*semi) {
        semihaplo(CIF_SEMI_ARGS);
        return;
    }
    guarded_call([&] { fit_timevarying(timevarying_args(CIF_TIMEVARYING_ARGS), single_timevarying); });
}

void semihaplo(CIF_SEMI_PARAMS) {
    guarded_call([&] { fit_semi(semi_args(CIF_SEMI_ARGS), single_semi); });
}
