// Evaluators of the design callbacks: bind the variables of one variant in
// `env`, evaluate the user's design call there and copy the first outlength
// values of its result into out.
#include "design/design_callbacks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Binding {
    const char* name;
    double* values;
    int length;
};

// Binding replaces any earlier value of the name in env; the new vector stays
// protected from its allocation until it is bound.
void bind(const Binding& b, SEXP env) {
    SEXP value = Rf_protect(mkansv(b.values, b.length));
    Rf_defineVar(Rf_install(b.name), value, env);
    Rf_unprotect(1);
}

// The name an error message gives the design: the called function when the
// call's head is a symbol.
const char* design_name(SEXP designcall) {
    if (TYPEOF(designcall) == LANGSXP && TYPEOF(CAR(designcall)) == SYMSXP)
        return CHAR(PRINTNAME(CAR(designcall)));
    if (TYPEOF(designcall) == SYMSXP) return CHAR(PRINTNAME(designcall));
    return "(anonymous)";
}

// A missing or non-finite design value would run through every sum of the
// fit and come out as estimates or variances that are NaN, or as a fit
// reported converged: stop instead, naming the design, the position and the
// pair(s) bound.
[[noreturn]] void non_finite(const Binding* bindings, int nbindings, SEXP designcall,
                             double value, int position, int outlength) {
    char pairs[160] = "";
    std::size_t used = 0;
    for (int i = 0; i < nbindings; ++i) {
        if (bindings[i].name[0] != 'h' || bindings[i].length != 2) continue;
        int n = std::snprintf(pairs + used, sizeof pairs - used, "%s%s = (%g, %g)",
                              used ? ", " : "", bindings[i].name, bindings[i].values[0],
                              bindings[i].values[1]);
        if (n < 0 || used + n >= sizeof pairs) break;
        used += n;
    }
    const char* what = std::isnan(value) ? (R_IsNA(value) ? "NA" : "NaN")
                                          : (value > 0 ? "Inf" : "-Inf");
    Rf_error("design '%s' returned a missing or non-finite value (%s) in position %d of %d "
             "for %s",
             design_name(designcall), what, position + 1, outlength, pairs);
}

// Integer and logical values are taken as doubles; anything else that is not
// a double vector, and any value shorter than outlength, stops the call
// (reading past its end would read foreign memory).
void evaluate(const Binding* bindings, int nbindings, SEXP designcall, SEXP env, double* out,
              int outlength) {
    // Binding into anything but an environment would corrupt R's memory.
    if (TYPEOF(env) != ENVSXP)
        Rf_error("design '%s': the evaluation environment is a '%s', not an environment",
                 design_name(designcall), Rf_type2char(TYPEOF(env)));
    for (int i = 0; i < nbindings; ++i) bind(bindings[i], env);
    SEXP value = Rf_protect(Rf_eval(designcall, env));
    const int type = TYPEOF(value);
    const bool numeric = (type == REALSXP || type == INTSXP || type == LGLSXP) &&
                         !Rf_isFactor(value);
    if (!numeric)
        Rf_error("design '%s' returned a value of type '%s'; a numeric vector of %d values is "
                 "needed",
                 design_name(designcall), Rf_isFactor(value) ? "factor" : Rf_type2char(type),
                 outlength);
    if (Rf_xlength(value) < outlength)
        Rf_error("design '%s' returned %ld values; %d are needed", design_name(designcall),
                 static_cast<long>(Rf_xlength(value)), outlength);
    if (type != REALSXP) value = Rf_coerceVector(value, REALSXP);
    Rf_protect(value);
    const double* v = REAL(value);
    for (int j = 0; j < outlength; ++j)
        if (!std::isfinite(v[j])) non_finite(bindings, nbindings, designcall, v[j], j, outlength);
    if (outlength > 0) std::memcpy(out, v, sizeof(double) * outlength);
    Rf_unprotect(2);
}

}  // namespace

SEXP mkansv(double* values, int n) {
    SEXP v = Rf_allocVector(REALSXP, n);
    if (n > 0) std::memcpy(REAL(v), values, sizeof(double) * n);
    return v;
}

SEXP mkansvM(double* values, int n) { return mkansv(values, n); }

void designeval(double* x, double* pair, SEXP designcall, double* out, SEXP env, int xlength,
                int outlength) {
    const Binding b[] = {{"x", x, xlength}, {"h", pair, 2}};
    evaluate(b, 2, designcall, env, out, outlength);
}

void Fdesigneval(double* x, double* z, double* pair, SEXP designcall, double* out, SEXP env,
                 int xlength, int zlength, int outlength) {
    const Binding b[] = {{"z", z, zlength}, {"x", x, xlength}, {"h", pair, 2}};
    evaluate(b, 3, designcall, env, out, outlength);
}

void designevalM(double* x, double* donor, double* patient, SEXP designcall, double* out,
                 SEXP env, int xlength, int outlength) {
    const Binding b[] = {{"x", x, xlength}, {"hd", donor, 2}, {"hp", patient, 2}};
    evaluate(b, 3, designcall, env, out, outlength);
}

void designevalMM(double* x, double* z, double* donor, double* patient, SEXP designcall,
                  double* out, SEXP env, int xlength, int zlength, int outlength) {
    const Binding b[] = {{"x", x, xlength}, {"z", z, zlength}, {"hd", donor, 2},
                         {"hp", patient, 2}};
    evaluate(b, 4, designcall, env, out, outlength);
}
