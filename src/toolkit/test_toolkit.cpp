/*
 * Test handler that ignores both arguments and returns a null pointer.
 */
#include "test_entry.h"

SEXP toolkit_test_handler(const char*, SEXP) { return nullptr; }
