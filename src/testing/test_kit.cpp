// Test bridge of the shared engine pieces (kit/):
//   replicate_products (out, C, G, R, p, ldc, m, cols, ldo): with ldo > 0,
//       add_product_to_replicates into out (ldo x R); with ldo = 0,
//       add_products_by_replicate into out (R x p blocks, one per grid time)
//       with C a list of p x m_t blocks and first = cols (ldg = R).  Returns
//       the updated copy of out.
//   factor_sums (C, left, right, capacity, threaded): the columns of left
//       and right (n x K) held one at a time, `capacity` at a time, and
//       added into a copy of C (n x n), which is returned.
#include <cstring>

#include "kit/factor_sums.h"
#include "kit/resampling_blocks.h"
#include "testing/test_args.h"
#include "testing/test_entry.h"
#include "toolkit/call_storage.h"

namespace {

SEXP run_replicate_products(SEXP args) {
    SEXP out = Rf_protect(Rf_duplicate(Rf_coerceVector(test_arg(args, "out"), REALSXP)));
    SEXP G = Rf_protect(Rf_coerceVector(test_arg(args, "G"), REALSXP));
    SEXP cols = Rf_protect(Rf_coerceVector(test_arg(args, "cols"), INTSXP));
    const int R = Rf_asInteger(test_arg(args, "R")), p = Rf_asInteger(test_arg(args, "p"));
    const int ldo = Rf_asInteger(test_arg(args, "ldo")), m = Rf_asInteger(test_arg(args, "m"));
    SEXP C = test_arg(args, "C");
    if (ldo > 0) {
        SEXP Cd = Rf_protect(Rf_coerceVector(C, REALSXP));
        add_product_to_replicates(REAL(out), ldo, R, p, REAL(Cd), Rf_asInteger(test_arg(args, "ldc")),
                                  m, Rf_length(cols) > 0 ? INTEGER(cols) : nullptr, REAL(G), R);
        Rf_unprotect(4);
        return out;
    }
    const int nt = Rf_length(C);
    const double** blocks = scratch<const double*>(nt);
    for (int t = 0; t < nt; ++t) blocks[t] = REAL(VECTOR_ELT(C, t));
    add_products_by_replicate(REAL(out), R, p, nt, blocks, INTEGER(cols), m, REAL(G), R);
    Rf_unprotect(3);
    return out;
}

SEXP run_factor_sums(SEXP args) {
    SEXP C = Rf_protect(Rf_duplicate(Rf_coerceVector(test_arg(args, "C"), REALSXP)));
    SEXP left = Rf_protect(Rf_coerceVector(test_arg(args, "left"), REALSXP));
    SEXP right = Rf_protect(Rf_coerceVector(test_arg(args, "right"), REALSXP));
    const int n = Rf_nrows(left), K = Rf_ncols(left);
    const bool threaded = Rf_asLogical(test_arg(args, "threaded")) == TRUE;
    FactorSums s = new_factor_sums(n, Rf_asInteger(test_arg(args, "capacity")));
    for (int l = 0; l < K; ++l) {
        const int at = hold_columns(s, 1, REAL(C), threaded);
        std::memcpy(s.left + static_cast<std::size_t>(s.ld) * at, REAL(left) + static_cast<std::size_t>(n) * l,
                    sizeof(double) * n);
        std::memcpy(s.right + static_cast<std::size_t>(s.ld) * at, REAL(right) + static_cast<std::size_t>(n) * l,
                    sizeof(double) * n);
    }
    add_held_columns(s, REAL(C), threaded);
    call_free(s.left);
    call_free(s.right);
    Rf_unprotect(3);
    return C;
}

}  // namespace

SEXP kit_test_handler(const char* what, SEXP args) {
    if (std::strcmp(what, "replicate_products") == 0) return run_replicate_products(args);
    if (std::strcmp(what, "factor_sums") == 0) return run_factor_sums(args);
    return nullptr;
}
