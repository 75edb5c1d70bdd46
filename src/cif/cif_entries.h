// Competing-risks entries: cumulative incidence regression of one cause over a
// time grid, with the haplotype pair known only up to the pairs compatible
// with the genotype, and the resampling tests and pair gradient they share.
#ifndef QUORVANE_CIF_CIF_ENTRIES_H
#define QUORVANE_CIF_CIF_ENTRIES_H

#include "toolkit/matrix.h"

// The 53 arguments of the time-varying fits, in the host's order.  Positions
// 13 and 18 are not read; they are handed on to the semiparametric fit.
#define CIF_TIMEVARYING_PARAMS                                                                \
    double *times, int *Ntimes, double *ptime, int *status, int *cause, double *Gcens,       \
        double *X, int *npersons, int *ncolX, int *maxiter, double *betastart,                \
        double *scoreproc, double *unused1, double *est, double *estvar, int *resample,       \
        int *nsim, double *unused2, double *simstat, double *obsstat, double *obsproc,        \
        double *simproc, int *trim, double *gam, double *gamvar, int *semi, double *Z,        \
        int *ncolZ, int *link, double *bconst, int *targetcause, int *testtype, int *trace,   \
        double *iidest, double *iidgam, int *iidflag, double *tpow, int *cluster,             \
        int *nclust, int *freqfixed, double *freq, double *iidfreq, int *ng, int *nhap,       \
        int *pairs, int *npairs, SEXP xdesign, SEXP zdesign, SEXP env, int *px, int *pz,      \
        double *freqdesign, int *traceprs

// The 52 arguments of the semiparametric fits.  Positions 4, 11, 12, 17 and 25
// are not read.
#define CIF_SEMI_PARAMS                                                                       \
    double *times, int *Ntimes, double *ptime, int *status, int *cause, double *Gcens,       \
        double *X, int *npersons, int *ncolX, int *maxiter, double *scoreproc,                \
        double *unused1, double *est, double *estvar, int *resample, int *nsim,               \
        double *unused2, double *simstat, double *obsstat, double *obsproc, double *simproc,  \
        int *trim, double *gam, double *gamvar, int *semi, double *Z, int *ncolZ, int *link,  \
        double *bconst, int *targetcause, int *testtype, int *trace, double *iidest,          \
        double *iidgam, int *iidflag, double *tpow, int *cluster, int *nclust, double *freq,  \
        double *iidfreq, int *ng, int *nhap, int *pairs, int *npairs, SEXP xdesign,           \
        SEXP zdesign, SEXP env, int *px, int *pz, double *freqdesign, int *freqfixed,         \
        int *traceprs

QV_EXPORT void haplocif(CIF_TIMEVARYING_PARAMS);
QV_EXPORT void cifhaplomatch(CIF_TIMEVARYING_PARAMS);
QV_EXPORT void semihaplo(CIF_SEMI_PARAMS);
QV_EXPORT void crfitsemimatch(CIF_SEMI_PARAMS);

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
