/*
 * Looks up a list element by exact, case-sensitive name with a linear scan.
 */
#include "testing/test_args.h"

#include <cstring>

SEXP test_arg(SEXP args, const char* name) {
    SEXP names = Rf_getAttrib(args, R_NamesSymbol);
    // With duplicate names the first match wins.
    for (R_xlen_t i = 0; i < Rf_xlength(args); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(args, i);
    Rf_error("quorvane_test: argument '%s' is missing", name);
}
