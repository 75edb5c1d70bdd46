// The 65 arguments of the simple survival entries, unpacked once into a
// record whose fields carry the arguments' names.  SIMPLE_ARGUMENTS(X, SEP)
// lists them in call order, so the entry signatures and the record cannot
// drift apart.  Positions 34, 47, 48, 50 and 51 are never read.
//
// Position 46, `ties`: 1 selects tied event times (Breslow).  Then `exit`
// (one double per person) and `status` (one int per person, 1 = event at the
// exit time) give the follow-up of the persons, who are sorted by exit time;
// `times` holds the origin and the distinct event times, and `id` is not
// read.  Any other value keeps one event per grid time, named by `id`.
//
// `xdesign` and `zdesign` (positions 56, 57) are each either a call
// evaluated in `env` for every row of every person, or the table of its
// values handed as the call .quorvane_table(M) (design/design_tables.h): px
// (pz) columns and one row per person and row of the person (its pairs, or
// its donor-patient combinations, donor outermost), persons in entry order.
#ifndef QUORVANE_SIMPLE_SIMPLE_ARGS_H
#define QUORVANE_SIMPLE_SIMPLE_ARGS_H

#include "toolkit/host.h"

#define SIMPLE_ARGUMENTS(X, SEP)                                                              \
    X(double*, times) SEP X(int*, Ntimes) SEP X(double*, xrec) SEP X(int*, nrec)               \
    SEP X(int*, xcols) SEP X(double*, zrec) SEP X(int*, zld) SEP X(int*, zcols)                \
    SEP X(int*, npersons) SEP X(void*, entry) SEP X(double*, exit) SEP X(double*, betastart)     \
    SEP X(int*, maxiter) SEP X(double*, est) SEP X(double*, estvar) SEP X(double*, outzero)    \
    SEP X(double*, Iinv) SEP X(double*, thetavar) SEP X(int*, trace) SEP X(int*, resample)     \
    SEP X(int*, nsim) SEP X(double*, estvar2) SEP X(double*, thetarobvar)                      \
    SEP X(double*, simstat) SEP X(double*, obsstat) SEP X(double*, scoreproc)                  \
    SEP X(double*, simscorestat) SEP X(double*, simscoreproc) SEP X(int*, trim)                \
    SEP X(int*, id) SEP X(int*, status) SEP X(double*, scoreout) SEP X(double*, resid)        \
    SEP X(void*, unused34) SEP X(int*, residflag) SEP X(int*, symmetrize) SEP X(int*, nhap)    \
    SEP X(int*, pairs) SEP X(int*, npairs) SEP X(double*, logodds) SEP X(int*, betafixed)      \
    SEP X(int*, freqfixed) SEP X(int*, pz) SEP X(int*, px) SEP X(double*, inbreed)             \
    SEP X(int*, ties) SEP X(void*, unused47) SEP X(void*, unused48)                       \
    SEP X(int*, genoonly) SEP X(void*, unused50) SEP X(void*, unused51)                        \
    SEP X(double*, stepsize) SEP X(double*, thetaout) SEP X(double*, lambda)                   \
    SEP X(double*, lambdanext) SEP X(SEXP, xdesign) SEP X(SEXP, zdesign) SEP X(SEXP, env)      \
    SEP X(double*, freqdesign) SEP X(double*, gamma) SEP X(int*, ng) SEP X(double*, freq)      \
    SEP X(double*, iidest) SEP X(double*, iidbeta) SEP X(int*, iidflag)

#define SIMPLE_FIELD(type, name) type name;
#define SIMPLE_PARAMETER(type, name) type name
#define SIMPLE_NAME(type, name) name
#define SIMPLE_NOTHING
#define SIMPLE_COMMA ,

struct SimpleArgs {
    SIMPLE_ARGUMENTS(SIMPLE_FIELD, SIMPLE_NOTHING)
};

#endif
