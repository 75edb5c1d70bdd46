// A design handed over as its values instead of a call: the call
// .quorvane_table(M), with the numeric matrix M itself as its argument (.C
// hands a bare matrix over as its data, so the table travels inside a call).
// M has one row per combination the design is evaluated on and one column
// per design value; the entry reads row r instead of calling R.
#ifndef QUORVANE_DESIGN_DESIGN_TABLES_H
#define QUORVANE_DESIGN_DESIGN_TABLES_H

#include "toolkit/host.h"

bool is_design_table(SEXP design);

// The values of a design table, column-major with leading dimension rows,
// after checking that it is a rows x cols matrix; otherwise an R error that
// names the design and says what a row is (`row_meaning`, e.g. "person and
// pair").
const double* design_table_values(SEXP design, const char* name, long rows, int cols,
                                  const char* row_meaning);

#endif
