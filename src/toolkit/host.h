// Host bridge: R's headers, the export marker and the rules every entry keeps.
//
// The library is loaded by R and called through .C.  Every function of the
// library's export table is declared with QV_EXPORT (C linkage, default
// visibility); everything else is compiled with hidden visibility.
#ifndef QUORVANE_TOOLKIT_HOST_H
#define QUORVANE_TOOLKIT_HOST_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

#endif
