// Competing-risks entries: cumulative incidence regression of one cause over a
// time grid, with the haplotype pair known only up to the pairs compatible
// with the genotype, and the resampling tests and pair gradient they share.
#ifndef QUORVANE_ENTRIES_CIF_ENTRIES_H
#define QUORVANE_ENTRIES_CIF_ENTRIES_H

#include "toolkit/entry_table.h"
#include "toolkit/matrix.h"

// The competing-risks family's one argument list (see toolkit/entry_table.h),
// in three runs that both kinds of entry share.  The time-varying entries
// (53 arguments) take betastart after the head and freqfixed between middle
// and tail; the semiparametric entries (52) take no betastart and freqfixed
// after the tail, so that a time-varying entry hands its arguments on to a
// semiparametric one by name (CIF_SEMI_ARGS).  Never read, whatever a caller
// puts there: unused1 and unused2 (untyped; handed on), in the semiparametric
// fits also status, scoreproc and semi, and in the time-varying fits
// (semi = 0) the arguments of the constant effects: gam, gamvar, Z, ncolZ,
// iidgam, tpow, zdesign and pz.
//
// The ...Ext entries (haplocifExt, cifhaplomatchExt, semihaploExt,
// crfitsemimatchExt) take the same arguments and two more after them:
// `report` (fit_report_ints) and `report_values` (fit_report_values), which
// receive what happened (toolkit/fit_report.h): convergence, iterations and
// every numerical failure, which these entries record instead of printing.
#define CIF_ARGS_HEAD(FIRST, NEXT) \
    FIRST(double*, times)          \
    NEXT(int*, Ntimes)             \
    NEXT(double*, ptime)           \
    NEXT(int*, status)             \
    NEXT(int*, cause)              \
    NEXT(double*, Gcens)           \
    NEXT(double*, X)               \
    NEXT(int*, npersons)           \
    NEXT(int*, ncolX)              \
    NEXT(int*, maxiter)

#define CIF_ARGS_MIDDLE(NEXT) \
    NEXT(double*, scoreproc)  \
    NEXT(void*, unused1)      \
    NEXT(double*, est)        \
    NEXT(double*, estvar)     \
    NEXT(int*, resample)      \
    NEXT(int*, nsim)          \
    NEXT(void*, unused2)      \
    NEXT(double*, simstat)    \
    NEXT(double*, obsstat)    \
    NEXT(double*, obsproc)    \
    NEXT(double*, simproc)    \
    NEXT(int*, trim)          \
    NEXT(double*, gam)        \
    NEXT(double*, gamvar)     \
    NEXT(int*, semi)          \
    NEXT(double*, Z)          \
    NEXT(int*, ncolZ)         \
    NEXT(int*, link)          \
    NEXT(double*, bconst)     \
    NEXT(int*, targetcause)   \
    NEXT(int*, testtype)      \
    NEXT(int*, trace)         \
    NEXT(double*, iidest)     \
    NEXT(double*, iidgam)     \
    NEXT(int*, iidflag)       \
    NEXT(double*, tpow)       \
    NEXT(int*, cluster)       \
    NEXT(int*, nclust)

#define CIF_ARGS_TAIL(NEXT)   \
    NEXT(double*, freq)       \
    NEXT(double*, iidfreq)    \
    NEXT(int*, ng)            \
    NEXT(int*, nhap)          \
    NEXT(int*, pairs)         \
    NEXT(int*, npairs)        \
    NEXT(SEXP, xdesign)       \
    NEXT(SEXP, zdesign)       \
    NEXT(SEXP, env)           \
    NEXT(int*, px)            \
    NEXT(int*, pz)            \
    NEXT(double*, freqdesign)

#define CIF_TIMEVARYING_TABLE(FIRST, NEXT)                                               \
    CIF_ARGS_HEAD(FIRST, NEXT) NEXT(double*, betastart) CIF_ARGS_MIDDLE(NEXT)             \
        NEXT(int*, freqfixed) CIF_ARGS_TAIL(NEXT) NEXT(int*, traceprs)

#define CIF_SEMI_TABLE(FIRST, NEXT)                                                      \
    CIF_ARGS_HEAD(FIRST, NEXT) CIF_ARGS_MIDDLE(NEXT) CIF_ARGS_TAIL(NEXT)                  \
        NEXT(int*, freqfixed) NEXT(int*, traceprs)

#define CIF_TIMEVARYING_EXT_TABLE(FIRST, NEXT) \
    CIF_TIMEVARYING_TABLE(FIRST, NEXT) NEXT(int*, report) NEXT(double*, report_values)
#define CIF_SEMI_EXT_TABLE(FIRST, NEXT) \
    CIF_SEMI_TABLE(FIRST, NEXT) NEXT(int*, report) NEXT(double*, report_values)

#define CIF_TIMEVARYING_PARAMS QV_PARAMS(CIF_TIMEVARYING_TABLE)
#define CIF_SEMI_PARAMS QV_PARAMS(CIF_SEMI_TABLE)
#define CIF_TIMEVARYING_EXT_PARAMS QV_PARAMS(CIF_TIMEVARYING_EXT_TABLE)
#define CIF_SEMI_EXT_PARAMS QV_PARAMS(CIF_SEMI_EXT_TABLE)

QV_EXPORT void haplocif(CIF_TIMEVARYING_PARAMS);
QV_EXPORT void cifhaplomatch(CIF_TIMEVARYING_PARAMS);
QV_EXPORT void semihaplo(CIF_SEMI_PARAMS);
QV_EXPORT void crfitsemimatch(CIF_SEMI_PARAMS);
QV_EXPORT void haplocifExt(CIF_TIMEVARYING_EXT_PARAMS);
QV_EXPORT void cifhaplomatchExt(CIF_TIMEVARYING_EXT_PARAMS);
QV_EXPORT void semihaploExt(CIF_SEMI_EXT_PARAMS);
QV_EXPORT void crfitsemimatchExt(CIF_SEMI_EXT_PARAMS);

// Tests of time-constant effects from the estimates B(t_s), their variances
// and the clusters' iid terms (iidB: nclust records, each Ntimes x px).
QV_EXPORT void comptestfunc(double* times, int* Ntimes, int* px, double* est, double* estvar,
                            double* diffvar, int* nsim, double* simstat, double* obsstat,
                            double* obsproc, double* simproc, matrix** iidB, int* trim,
                            int* nclust, double* bconst, int* testtype);

// out = freqdesign' d(f_a f_b)/du for the pair (a, b) at pairs[pairoff]: the
// gradient of the pair's prior in the haplotype parameters.  The fourth
// argument is not read.
QV_EXPORT void fDUeta(int pairoff, int* pairs, int* nhap, int* unused, double* freq,
                      matrix* freqdesign, vector* out);

#endif
