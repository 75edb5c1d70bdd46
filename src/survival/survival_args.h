// The 65 arguments of the record-table survival entries, unpacked once into
// a record named after them, and the enumeration policy that tells the
// unmatched entry (one row per listed pair) from the matched one (one row per
// donor-patient combination).
#ifndef QUORVANE_SURVIVAL_SURVIVAL_ARGS_H
#define QUORVANE_SURVIVAL_SURVIVAL_ARGS_H

#include "toolkit/matrix.h"

// The parameter list of both entries, in the host's order.  Positions 34,
// 47-48 and 50-51 are never read.  Position 46, `ties`, is a switch: 1 makes the
// grid the distinct event times, with every record that ends in an event at
// t_s counting at step s (Breslow's convention); any other value keeps one
// jumper per step.  `xdesign` and `zdesign` are each either a call evaluated
// in `env` or a table of the design's values, handed as the call
// .quorvane_table(M) with the numeric matrix M itself as its argument: px
// (pz) columns and one row per record and row of its person, records in
// table order, each record's rows (pairs, or donor-patient combinations) in
// their order.
#define QV_SURVIVAL_PARAMS                                                                    \
    double *times, int *Ntimes, double *xrec, int *nrec, int *xcols, double *zrec, int *zld,  \
        int *zcols, int *npersons, double *entry, double *exit, double *betastart,            \
        int *maxiter, double *est, double *estvar, double *outzero, double *Iinv,             \
        double *thetavar, int *trace, int *resample, int *nsim, double *estvar2,              \
        double *thetarobvar, double *simstat, double *obsstat, double *scoreproc,             \
        double *simscorestat, double *simscoreproc, int *trim, int *id, int *status,          \
        double *scoreout, double *resid, void * /* 34 */, int *residflag, int *symmetrize,     \
        int *nhap, int *pairs, int *npairs, double *logodds, int *betafixed, int *freqfixed,  \
        int *pz, int *px, double *inbreed, int *ties, void *, void * /* 47-48 */,    \
        int *genoonly, void *, void * /* 50-51 */, double *stepsize, double *thetaout,    \
        double *lambda, double *lambdanext, SEXP xdesign, SEXP zdesign, SEXP env,             \
        double *freqdesign, double *gamma, int *ng, double *freq, double *iidest,             \
        double *iidbeta, int *iidflag

// The same names as an initializer of SurvivalArgs (unread positions left out).
#define QV_SURVIVAL_ARGS                                                                       \
    times, Ntimes, xrec, nrec, xcols, zrec, zld, zcols, npersons, entry, exit, betastart,      \
        maxiter, est, estvar, outzero, Iinv, thetavar, trace, resample, nsim, estvar2,         \
        thetarobvar, simstat, obsstat, scoreproc, simscorestat, simscoreproc, trim, id,        \
        status, scoreout, resid, residflag, symmetrize, nhap, pairs, npairs, logodds,          \
        betafixed, freqfixed, pz, px, inbreed, ties, genoonly, stepsize, thetaout, lambda,           \
        lambdanext, xdesign, zdesign, env, freqdesign, gamma, ng, freq, iidest, iidbeta,       \
        iidflag

struct SurvivalArgs {
    double* times;
    int* Ntimes;
    double* xrec;
    int* nrec;
    int* xcols;
    double* zrec;
    int* zld;
    int* zcols;
    int* npersons;
    double* entry;
    double* exit;
    double* betastart;
    int* maxiter;
    double* est;
    double* estvar;
    double* outzero;
    double* Iinv;
    double* thetavar;
    int* trace;
    int* resample;
    int* nsim;
    double* estvar2;
    double* thetarobvar;
    double* simstat;
    double* obsstat;
    double* scoreproc;
    double* simscorestat;
    double* simscoreproc;
    int* trim;
    int* id;
    int* status;
    double* scoreout;
    double* resid;
    int* residflag;
    int* symmetrize;
    int* nhap;
    int* pairs;
    int* npairs;
    double* logodds;
    int* betafixed;
    int* freqfixed;
    int* pz;
    int* px;
    double* inbreed;
    int* ties;
    int* genoonly;
    double* stepsize;
    double* thetaout;
    double* lambda;
    double* lambdanext;
    SEXP xdesign;
    SEXP zdesign;
    SEXP env;
    double* freqdesign;
    double* gamma;
    int* ng;
    double* freq;
    double* iidest;
    double* iidbeta;
    int* iidflag;
};

// What a row of a person is.  `pairs` points at the person's list of m pairs.
struct RecordRowPolicy {
    int (*rows_of)(int m);
    // Prior weight pi of row r.
    double (*prior)(const int* pairs, int m, int r, const double* freq);
    // The pair whose prior gradient G enters the haplotype-parameter terms,
    // and the factor c of the row's prior that G is scaled by: the terms use
    // dpi/dgamma = c G, the other factors of pi held fixed.
    const int* (*gradient_pair)(const int* pairs, int m, int r);
    double (*gradient_factor)(const int* pairs, int m, int r, const double* freq);
    // x(row) into x (px values) and z(row) into z (pz values) from the
    // design calls, with the record's covariate rows xrow and zrow.
    void (*x_design)(const int* pairs, int m, int r, vector* xrow, vector* zrow, vector* x,
                     const SurvivalArgs& args);
    void (*z_design)(const int* pairs, int m, int r, vector* xrow, vector* zrow, vector* z,
                     const SurvivalArgs& args);
    // Step lines: iteration, sumscore, maxdelt.
    const char* damped_step_line;
    const char* newton_step_line;
};

// Validates the indices the entry trusts, then runs the fit under the call's
// storage guard.
void run_survival_entry(const SurvivalArgs& args, const RecordRowPolicy& policy);

#endif
