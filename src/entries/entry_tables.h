// The .C entries' argument tables as R sees them.
#ifndef QUORVANE_ENTRIES_ENTRY_TABLES_H
#define QUORVANE_ENTRIES_ENTRY_TABLES_H

#include "toolkit/host.h"

// The storage modes of the entry's arguments ("double", "integer", "any"),
// named by the arguments, in the host's order; NULL for an entry without a
// table.
extern "C" SEXP quorvane_entry_arguments(SEXP entry);

#endif
