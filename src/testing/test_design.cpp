// Test bridge of the design callbacks: builds the row, pair and result
// records from R vectors and passes the call object and environment through.
//   haplodesign / Fhaplodes   (x, pair, n, call, env)
//   FhaplodesMM               (x, z, pair, n, call, env)
//   haplodesignM              (x, donor, patient, n, call, env)
//   haplodesignMM             (x, z, donor, patient, n, call, env)
//   mkansv / mkansvM          (values)
// Each returns the n values written into the result record.
#include <cstring>

#include "design/design_callbacks.h"
#include "testing/test_args.h"
#include "testing/test_entry.h"
#include "toolkit/call_storage.h"

namespace {

// A record whose entries are a ledger copy of the R double vector `name`.
vector row_record(SEXP args, const char* name) {
    SEXP v = test_arg(args, name);
    if (TYPEOF(v) != REALSXP) Rf_error("design test: '%s' must be double", name);
    vector r{static_cast<int>(Rf_xlength(v)), nullptr};
    r.entries = scratch<double>(r.length);
    if (r.length > 0) std::memcpy(r.entries, REAL(v), sizeof(double) * r.length);
    return r;
}

int* pair_arg(SEXP args, const char* name) {
    SEXP v = test_arg(args, name);
    if (TYPEOF(v) != INTSXP || Rf_xlength(v) != 2)
        Rf_error("design test: '%s' must be two integers", name);
    return INTEGER(v);
}

vector result_record(SEXP args) {
    vector r{Rf_asInteger(test_arg(args, "n")), nullptr};
    r.entries = scratch<double>(r.length);
    return r;
}

SEXP result_value(const vector& r) {
    SEXP v = Rf_allocVector(REALSXP, r.length);
    if (r.length > 0) std::memcpy(REAL(v), r.entries, sizeof(double) * r.length);
    return v;
}

bool is(const char* what, const char* name) { return std::strcmp(what, name) == 0; }

}  // namespace

SEXP design_test_handler(const char* what, SEXP args) {
    if (is(what, "mkansv") || is(what, "mkansvM")) {
        SEXP values = test_arg(args, "values");
        auto make = is(what, "mkansv") ? mkansv : mkansvM;
        return make(REAL(values), static_cast<int>(Rf_xlength(values)));
    }
    const bool one = is(what, "haplodesign") || is(what, "Fhaplodes");
    const bool two_rows = is(what, "FhaplodesMM");
    const bool matched = is(what, "haplodesignM");
    const bool matched_two_rows = is(what, "haplodesignMM");
    if (!one && !two_rows && !matched && !matched_two_rows) return nullptr;

    SEXP call = test_arg(args, "call");
    SEXP env = test_arg(args, "env");
    vector x = row_record(args, "x");
    vector result = result_record(args);
    vector z{0, nullptr};
    if (two_rows || matched_two_rows) z = row_record(args, "z");
    if (is(what, "haplodesign")) haplodesign(&x, pair_arg(args, "pair"), &result, call, env);
    if (is(what, "Fhaplodes")) Fhaplodes(&x, pair_arg(args, "pair"), &result, call, env);
    if (two_rows) FhaplodesMM(&x, &z, pair_arg(args, "pair"), &result, call, env);
    if (matched)
        haplodesignM(&x, pair_arg(args, "donor"), pair_arg(args, "patient"), &result, call, env);
    if (matched_two_rows)
        haplodesignMM(&x, &z, pair_arg(args, "donor"), pair_arg(args, "patient"), &result, call,
                      env);
    return result_value(result);
}
