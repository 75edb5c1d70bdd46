// The .Call routines the front end reaches by name, registered when the
// library is loaded (src/init.cpp): the argument tables
// (entries/entry_tables.h), the thread count (toolkit/threads.h) and the test
// bridge, declared here and defined under testing/, so that the registration
// needs nothing above this floor.
#ifndef QUORVANE_ENTRIES_REGISTRATION_H
#define QUORVANE_ENTRIES_REGISTRATION_H

#include "toolkit/host.h"

// Test bridge: quorvane_test(what, args) lets the test suite reach functions
// that take records (testing/test_entry.cpp).  Not part of the export table.
extern "C" SEXP quorvane_test(SEXP what, SEXP args);

#endif
