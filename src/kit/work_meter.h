// Interrupt checks at bounded intervals and progress reports to R.
//
// meter_tick() counts units of work (about one floating-point operation
// each) and asks R for a pending interrupt every 2^21 units, a few
// milliseconds apart, so an interrupt is answered well within a second in
// every phase.  An interrupt leaves the entry by a long jump; the call's
// ledger releases its storage.
//
// Progress: when the environment of the design calls holds a function
// `.quorvane_progress`, progress_report() calls it as
// f(phase, done, total, value) -- phase 0 the iterations (value the absolute
// score sum), phase 1 the resampling replicates -- at most every 0.2 s and
// always when a phase is done.  The iterations' total is the most allowed
// until the last pass, whose report has done = total = the passes made (a
// converged fit stops short of the most).  Environments without it cost
// nothing.  Reports are made on the main thread, between parallel loops.
#ifndef QUORVANE_KIT_WORK_METER_H
#define QUORVANE_KIT_WORK_METER_H

#include "toolkit/host.h"

void meter_check_interrupt();

inline void meter_tick(double units) {
    extern double meter_units;
    meter_units += units;
    if (meter_units > 2097152.0) meter_check_interrupt();
}

struct ProgressReporter {
    SEXP fun;      // R_NilValue: no reports
    SEXP env;
    double last;   // seconds of the last report
};

ProgressReporter progress_from(SEXP env);
void progress_report(ProgressReporter& p, int phase, int done, int total, double value);

#endif
