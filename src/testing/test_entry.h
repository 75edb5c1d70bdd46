// Test bridge: lets the test suite reach functions that take records.
// quorvane_test(what, args) asks each subsystem's handler in turn; a handler
// returns nullptr for a `what` it does not know.  Not part of the export table.
#ifndef QUORVANE_TESTING_TEST_ENTRY_H
#define QUORVANE_TESTING_TEST_ENTRY_H

#include "entries/registration.h"
#include "toolkit/host.h"

SEXP toolkit_test_handler(const char* what, SEXP args);
SEXP design_test_handler(const char* what, SEXP args);
SEXP cif_test_handler(const char* what, SEXP args);
SEXP kit_test_handler(const char* what, SEXP args);

#endif
