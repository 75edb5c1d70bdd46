// The survival entries' one argument list (see toolkit/entry_table.h).  The
// record-table entries (haplosurvdes, haplosurvmatch) and the simple entries
// (simplehaplosurvdes, simplehaplosurvmatch) take the same 65 arguments in
// the same order; both engines read them from one record, SurvivalArgs, with
// a field per argument.
//
// Never read: unused34, unused48, unused50, unused51 (kept so that the
// positions of the later arguments do not move), and `entry` in the simple
// entries, whose follow-up starts at the origin.
//
// `tolerance` (argument 47, once never read) is the convergence bound per
// person: when it is above 0 a fit has converged once its absolute score sum
// is below tolerance * npersons; 0, a negative value or a non-number keeps
// the fixed bound 1e-9 (kit/theta_step.h).  Callers that passed 0 here, as
// every caller did while the argument was unread, see the fits they saw.
//
// `ties` is a switch.  1 makes the grid the distinct event times, with every
// event at t_s counting at step s (Breslow's convention): the record-table
// entries take each record's event from `status`; the simple entries take
// the persons' follow-up from `exit` (one per person, persons sorted by exit
// time) and `status` (1 = event at the exit time), `times` holding the origin
// and the distinct event times, and do not read `id`.  Any other value keeps
// one event per grid time, named by `id`.
//
// `xdesign` and `zdesign` are each a call evaluated in `env` for every row of
// a person, or a table of the design's values, handed as the call
// .quorvane_table(M) with the numeric matrix M itself as its argument
// (design/design_tables.h): px (pz) columns and one row per record (simple
// entries: per person) and row of its person (its pairs, or its donor-patient
// combinations, donor outermost), records (persons) in entry order.
#ifndef QUORVANE_KIT_SURVIVAL_ENTRIES_H
#define QUORVANE_KIT_SURVIVAL_ENTRIES_H

#include "toolkit/entry_table.h"

#define SURVIVAL_TABLE(FIRST, NEXT) \
    FIRST(double*, times)           \
    NEXT(int*, Ntimes)              \
    NEXT(double*, xrec)             \
    NEXT(int*, nrec)                \
    NEXT(int*, xcols)               \
    NEXT(double*, zrec)             \
    NEXT(int*, zld)                 \
    NEXT(int*, zcols)               \
    NEXT(int*, npersons)            \
    NEXT(double*, entry)            \
    NEXT(double*, exit)             \
    NEXT(double*, betastart)        \
    NEXT(int*, maxiter)             \
    NEXT(double*, est)              \
    NEXT(double*, estvar)           \
    NEXT(double*, outzero)          \
    NEXT(double*, Iinv)             \
    NEXT(double*, thetavar)         \
    NEXT(int*, trace)               \
    NEXT(int*, resample)            \
    NEXT(int*, nsim)                \
    NEXT(double*, estvar2)          \
    NEXT(double*, thetarobvar)      \
    NEXT(double*, simstat)          \
    NEXT(double*, obsstat)          \
    NEXT(double*, scoreproc)        \
    NEXT(double*, simscorestat)     \
    NEXT(double*, simscoreproc)     \
    NEXT(int*, trim)                \
    NEXT(int*, id)                  \
    NEXT(int*, status)              \
    NEXT(double*, scoreout)         \
    NEXT(double*, resid)            \
    NEXT(double*, unused34)         \
    NEXT(int*, residflag)           \
    NEXT(int*, symmetrize)          \
    NEXT(int*, nhap)                \
    NEXT(int*, pairs)               \
    NEXT(int*, npairs)              \
    NEXT(double*, logodds)          \
    NEXT(int*, betafixed)           \
    NEXT(int*, freqfixed)           \
    NEXT(int*, pz)                  \
    NEXT(int*, px)                  \
    NEXT(double*, inbreed)          \
    NEXT(int*, ties)                \
    NEXT(double*, tolerance)         \
    NEXT(double*, unused48)         \
    NEXT(int*, genoonly)            \
    NEXT(double*, unused50)         \
    NEXT(double*, unused51)         \
    NEXT(double*, stepsize)         \
    NEXT(double*, thetaout)         \
    NEXT(double*, lambda)           \
    NEXT(double*, lambdanext)       \
    NEXT(SEXP, xdesign)             \
    NEXT(SEXP, zdesign)             \
    NEXT(SEXP, env)                 \
    NEXT(double*, freqdesign)       \
    NEXT(double*, gamma)            \
    NEXT(int*, ng)                  \
    NEXT(double*, freq)             \
    NEXT(double*, iidest)           \
    NEXT(double*, iidbeta)          \
    NEXT(int*, iidflag)

#define SURVIVAL_PARAMS QV_PARAMS(SURVIVAL_TABLE)

// The arguments of one call, a field per argument, built from the
// parameters by SurvivalArgs{QV_NAMES(SURVIVAL_TABLE)}.
struct SurvivalArgs {
    QV_FIELDS(SURVIVAL_TABLE)
};

// The sizes both survival fits read from the arguments, and where the
// parameters sit in theta: beta (pz values) first when it is estimated, then
// the frequency parameters gamma (ng) when they are.  Fit is either engine's
// working record, which names these fields alike.
template <class Fit>
void set_sizes_and_theta_layout(Fit& f, const SurvivalArgs& a) {
    f.n = *a.npersons;
    f.px = *a.px;
    f.pz = *a.pz;
    f.ng = *a.ng;
    f.nhap = *a.nhap;
    f.K = f.nhap - 1;
    f.betaest = *a.betafixed == 0;
    f.freqest = *a.freqfixed == 0;
    f.hapsurv = f.freqest && *a.genoonly == 0;  // gamma enters the survival part
    f.np = (f.betaest ? f.pz : 0) + (f.freqest ? f.ng : 0);
    f.off = f.betaest ? f.pz : 0;  // position of gamma in theta
}

QV_EXPORT void haplosurvdes(SURVIVAL_PARAMS);
QV_EXPORT void haplosurvmatch(SURVIVAL_PARAMS);
QV_EXPORT void simplehaplosurvdes(SURVIVAL_PARAMS);
QV_EXPORT void simplehaplosurvmatch(SURVIVAL_PARAMS);

#endif
