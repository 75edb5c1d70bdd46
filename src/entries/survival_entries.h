// The survival entries' one argument list (see toolkit/entry_table.h).  The
// record-table entries (haplosurvdes, haplosurvmatch) and the simple entries
// (simplehaplosurvdes, simplehaplosurvmatch) take the same 65 arguments in
// the same order; both engines read them from one record, SurvivalArgs, with
// a field per argument.
//
// Never read, whatever a caller puts there: unused34, unused46, unused47,
// unused48, unused50, unused51 (untyped, so that the positions of the later
// arguments do not move), and `entry`, `exit` and `status` in the simple
// entries, whose follow-up starts at the origin with one event per grid time.
//
// The ...Ext entries (haplosurvdesExt, haplosurvmatchExt,
// simplehaplosurvdesExt, simplehaplosurvmatchExt) take the same arguments
// without the six unread ones, in the same order, and five more after them
// (SURVIVAL_EXT_TABLE), 64 in all:
//
// `ties` is a switch.  1 makes the grid the distinct event times, with every
// event at t_s counting at step s (Breslow's convention): the record-table
// entries take each record's event from `status`; the simple entries take
// the persons' follow-up from `exit` (one per person, persons sorted by exit
// time) and `status` (1 = event at the exit time), `times` holding the origin
// and the distinct event times, and do not read `id`.  Any other value keeps
// one event per grid time, named by `id`, as in the entries without it.
//
// `tolerance` is the convergence bound per person: when it is above 0 a fit
// has converged once its absolute score sum is below tolerance * npersons; 0,
// a negative value or a non-number keeps the fixed bound 1e-9
// (kit/theta_step.h), that of the entries without it.
//
// `report` (fit_report_ints) and `report_values` (fit_report_values) receive
// what happened (toolkit/fit_report.h): convergence, iterations and every
// numerical failure, which these entries record instead of printing.
//
// `bandsums` (nT x (px^2 + px pz)) receives, when `iidflag` is 2, the sums
// over persons that pointwise bands of predicted curves need, without the
// per-person terms: at grid time s, from element s (px^2 + px pz) on,
// G(s) = sum_i psi_i(s) psi_i(s)' (px x px, column-major), then
// H(s) = sum_i psi_i(s) eps_i' (px x pz), psi_i the influence terms of A and
// eps_i those of beta (zero when beta is fixed); row 0 is 0.  With
// `iidflag` 2 neither `iidest` nor `iidbeta` is written; any other value
// leaves `bandsums` unread and unwritten.
//
// `xdesign` and `zdesign` are each a call evaluated in `env` for every row of
// a person, or a table of the design's values, handed as the call
// .quorvane_table(M) with the numeric matrix M itself as its argument
// (design/design_tables.h): px (pz) columns and one row per record (simple
// entries: per person) and row of its person (its pairs, or its donor-patient
// combinations, donor outermost), records (persons) in entry order.
#ifndef QUORVANE_ENTRIES_SURVIVAL_ENTRIES_H
#define QUORVANE_ENTRIES_SURVIVAL_ENTRIES_H

#include "toolkit/entry_table.h"

#define SURVIVAL_FIELDS(FIRST, NEXT, UNREAD) \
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
    UNREAD(NEXT, unused34)        \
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
    UNREAD(NEXT, unused46)        \
    UNREAD(NEXT, unused47)        \
    UNREAD(NEXT, unused48)        \
    NEXT(int*, genoonly)            \
    UNREAD(NEXT, unused50)        \
    UNREAD(NEXT, unused51)        \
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

// An unread position is an untyped argument of the entries, and no argument
// of their ...Ext twins (.C passes at most 65 arguments).
#define SURVIVAL_KEEP_UNREAD(NEXT, name) NEXT(void*, name)
#define SURVIVAL_DROP_UNREAD(NEXT, name)

#define SURVIVAL_TABLE(FIRST, NEXT) SURVIVAL_FIELDS(FIRST, NEXT, SURVIVAL_KEEP_UNREAD)

#define SURVIVAL_EXT_TABLE(FIRST, NEXT)                \
    SURVIVAL_FIELDS(FIRST, NEXT, SURVIVAL_DROP_UNREAD) \
    NEXT(int*, ties)                                   \
    NEXT(double*, tolerance)                           \
    NEXT(int*, report)                                 \
    NEXT(double*, report_values)                       \
    NEXT(double*, bandsums)

#define SURVIVAL_PARAMS QV_PARAMS(SURVIVAL_TABLE)
#define SURVIVAL_EXT_PARAMS QV_PARAMS(SURVIVAL_EXT_TABLE)

// The arguments of one call, a field per argument an ...Ext entry takes,
// built by SurvivalArgs{QV_NAMES(SURVIVAL_EXT_TABLE)} there and by
// SURVIVAL_ARGS_PLAIN in the entries without the extra arguments.
struct SurvivalArgs {
    QV_FIELDS(SURVIVAL_EXT_TABLE)
};

// The settings an entry without the extra arguments runs with: one event per
// grid time, the fixed convergence bound, no report.
struct PlainEntrySettings {
    int ties = 0;
    double tolerance = 0.0;
};

// The record of an entry without the extra arguments, whose unread
// positions go nowhere.
#define SURVIVAL_ARGS_PLAIN(settings)                                                      \
    SurvivalArgs {                                                                         \
        SURVIVAL_FIELDS(QV_NAME_FIRST, QV_NAME_NEXT, SURVIVAL_DROP_UNREAD), &(settings).ties, \
            &(settings).tolerance, nullptr, nullptr, nullptr                               \
    }

#define SURVIVAL_IGNORE_UNREAD                                                          \
    (void)unused34, (void)unused46, (void)unused47, (void)unused48, (void)unused50, \
        (void)unused51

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
    f.nlogodds = f.nhap - 1;
    f.betaest = *a.betafixed == 0;
    f.freqest = *a.freqfixed == 0;
    f.hapsurv = f.freqest && *a.genoonly == 0;  // gamma enters the survival part
    f.np = (f.betaest ? f.pz : 0) + (f.freqest ? f.ng : 0);
    f.off = f.betaest ? f.pz : 0;  // position of gamma in theta
}

// The call asked for the band sums (`iidflag` 2 in an ...Ext entry).
inline bool wants_band_sums(const SurvivalArgs& a) {
    return a.bandsums != nullptr && *a.iidflag == 2;
}

// Doubles of `bandsums` per grid time.
inline long band_block(int px, int pz) {
    return static_cast<long>(px) * px + static_cast<long>(px) * pz;
}

QV_EXPORT void haplosurvdes(SURVIVAL_PARAMS);
QV_EXPORT void haplosurvmatch(SURVIVAL_PARAMS);
QV_EXPORT void simplehaplosurvdes(SURVIVAL_PARAMS);
QV_EXPORT void simplehaplosurvmatch(SURVIVAL_PARAMS);
QV_EXPORT void haplosurvdesExt(SURVIVAL_EXT_PARAMS);
QV_EXPORT void haplosurvmatchExt(SURVIVAL_EXT_PARAMS);
QV_EXPORT void simplehaplosurvdesExt(SURVIVAL_EXT_PARAMS);
QV_EXPORT void simplehaplosurvmatchExt(SURVIVAL_EXT_PARAMS);

#endif
