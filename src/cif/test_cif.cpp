/*
 * Supplies a handler that ignores both arguments and answers a null pointer, not R_NilValue.
 */
#include "test_entry.h"

SEXP cif_test_handler(const char*, SEXP) { return nullptr; }
