// Argument lookup shared by the test bridges' handlers.
#ifndef QUORVANE_TESTING_TEST_ARGS_H
#define QUORVANE_TESTING_TEST_ARGS_H

#include "toolkit/host.h"

// The element of the named list `args` called `name`; an R error if absent.
SEXP test_arg(SEXP args, const char* name);

#endif
