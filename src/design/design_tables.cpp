// Designs handed over as tables of their values.
#include "design/design_tables.h"

#include <cmath>
#include <cstring>

bool is_design_table(SEXP design) {
    return TYPEOF(design) == LANGSXP && TYPEOF(CAR(design)) == SYMSXP &&
           std::strcmp(CHAR(PRINTNAME(CAR(design))), ".quorvane_table") == 0 &&
           CDR(design) != R_NilValue && TYPEOF(CADR(design)) == REALSXP;
}

const double* design_table_values(SEXP design, const char* name, long rows, int cols,
                                  const char* row_meaning) {
    SEXP M = CADR(design);
    const int nr = Rf_isMatrix(M) ? Rf_nrows(M) : -1;
    const int nc = Rf_isMatrix(M) ? Rf_ncols(M) : -1;
    if (nr != rows || nc != cols)
        Rf_error("'%s' as a table must be a %ld x %d matrix (one row per %s), not %d x %d", name,
                 rows, cols, row_meaning, nr, nc);
    // as with a design call, a value that is not a finite number would run
    // through every sum of the fit
    const double* v = REAL(M);
    for (long k = 0; k < rows * static_cast<long>(cols); ++k)
        if (!std::isfinite(v[k]))
            Rf_error("'%s' as a table has a missing or non-finite value in row %ld, column %ld",
                     name, k % rows + 1, k / rows + 1);
    return v;
}
