// The competing-risks fits' arguments as named records, and the rows of each
// person: one per compatible pair, or, for a donor-patient couple, one per
// combination (donor pair, patient pair), each with its normalised prior
// weight, the weight's gradient in the haplotype parameters and its designs.
#ifndef QUORVANE_CIF_CIF_DATA_H
#define QUORVANE_CIF_CIF_DATA_H

#include <cstddef>

#include "toolkit/matrix.h"

// What both kinds of fit read and write.  n counts persons or couples.
struct CifData {
    const double* times;
    int T;
    const double* ptime;
    const int* status;
    const int* cause;
    const double* Gcens;
    const double* X;
    int n;
    int ncolX;
    int maxiter;
    double* est;     // T x (px+1)
    double* estvar;  // T x (px+1)
    int* resample;
    int nsim;
    double* simstat;
    double* obsstat;
    double* obsproc;
    double* simproc;
    int trim;
    int link;
    double* bconst;
    int targetcause;
    int testtype;
    int trace;
    double* iidest;  // T x px x nclust
    int iidflag;
    const int* cluster;
    int nclust;
    int freqfixed;
    double* freq;
    const double* iidfreq;  // leading dimension n, q columns
    int q;
    int nhap;
    int* pairs;
    const int* npairs;
    SEXP xdesign;
    SEXP env;
    int px;
    const double* freqdesign;  // (nhap-1) x q
    int traceprs;
};

// The second design of the semiparametric fits (constant effects gamma).
struct ZDesign {
    const double* Z;  // n x ncolZ
    int ncolZ;
    SEXP zdesign;
    int pz;
};

enum class Pairing { single, couple };

// With one frequency parameter per haplotype (the identity frequency design)
// a row's d omega is a few entries at the person's own haplotypes plus a
// multiple of the common vector Df = (f_0 .. f_{nhap-2}): person i's own
// haplotypes are hap[first[i]] .. hap[first[i+1]-1] (the reference left out),
// and each of its rows keeps one coefficient per own haplotype, row after row
// from coef[coef_first[i]], and its multiple of Df in common[r] (zero up to
// rounding when the frequencies sum to 1, as the priors are homogeneous in
// them; kept for frequencies that do not).  All null when the rows keep
// d omega densely.
struct OwnSlopes {
    int* first;              // n+1
    int* hap;
    std::size_t* coef_first; // n+1
    double* coef;
    double* common;          // total
    double* Df;              // q
};

struct PairRows {
    Pairing pairing;
    int total;
    int* first;     // n+1 values: the rows of person i are first[i] .. first[i+1]-1
    int* hd;        // offset in `pairs` of the row's (donor) pair
    int* hp;        // offset of the row's patient pair (the donor pair when single)
    double* omega;  // prior weight of the row over the person's total weight
    matrix* domega; // total x q, d omega / d(haplotype parameters); null when
                    // fixed or when the rows keep them by own haplotypes
    OwnSlopes own;  // d omega by own haplotypes, with one parameter per haplotype
    matrix* X0;     // n x ncolX copy of the covariates
    matrix* Z0;     // n x ncolZ (semiparametric fits), else null
    matrix* xdes;   // total x px
    matrix* zdes;   // total x pz, or null
};

// Stops with an R error on inputs that would index outside the arrays.
void check_cif_data(const CifData& d);

// Enumerates the rows with their weights and copies the covariates; z is null
// for the time-varying fits.
PairRows pair_rows(const CifData& d, const ZDesign* z, Pairing pairing);

// Evaluates x(h) (and z(h)) of every row once through the user's design calls:
// a single pair binds "h", a couple binds "hd" and "hp".
void evaluate_designs(const CifData& d, const ZDesign* z, PairRows& rows);

// The person trace of a first iteration: the person's rows with their pairs,
// covariates and designs.
void trace_person_rows(const CifData& d, const PairRows& rows, int person, int timepoint);

// a_c, row c of the frequency iid terms, as an nclust x q record.
matrix* frequency_iid(const CifData& d);

// The clusters' iid records (T x px each), handed to the tests.
matrix** iid_records(int nclust, int T, int px);

// The resampling tests of time-constant effects on the fitted est, estvar and
// the clusters' iid terms; the test-process variance passed is zero.
void constancy_tests(const CifData& d, matrix** iid);

#endif
