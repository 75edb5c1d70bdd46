// The haplotype-frequency model: genotype likelihood over the pair list, in
// frequencies and in log-odds against the reference haplotype nhap-1, and its
// maximum-likelihood fit on a frequency design.
#ifndef QUORVANE_GENOTYPE_GENOTYPE_H
#define QUORVANE_GENOTYPE_GENOTYPE_H

#include "toolkit/entry_table.h"
#include "toolkit/matrix.h"

// The arguments of the .C entries, in the host's order (one list each:
// toolkit/entry_table.h).  `unused` is never read, whatever it holds.
// genoMLEdesExt takes genoMLEdes's arguments and two more after them,
// `report` (fit_report_ints) and `report_values` (fit_report_values), which
// receive what happened (toolkit/fit_report.h): convergence, iterations and
// every failed inversion, which it records instead of printing.
#define GENO_LOGLIKE_CALL_TABLE(FIRST, NEXT) \
    FIRST(int*, pairs)                       \
    NEXT(int*, npairs)                       \
    NEXT(int*, nhap)                         \
    NEXT(void*, unused)                      \
    NEXT(int*, npersons)                     \
    NEXT(double*, freq)                      \
    NEXT(double*, inbreed)                   \
    NEXT(double*, loglik)                    \
    NEXT(double*, score)                     \
    NEXT(double*, personscore)               \
    NEXT(double*, d2loglik)

#define GENO_LOGLIKE_HP_CALL_TABLE(FIRST, NEXT) \
    FIRST(int*, pairs)                          \
    NEXT(int*, npairs)                          \
    NEXT(int*, nhap)                            \
    NEXT(int*, deriv)                           \
    NEXT(int*, npersons)                        \
    NEXT(double*, logodds)                      \
    NEXT(double*, inbreed)                      \
    NEXT(double*, loglik)                       \
    NEXT(double*, score)                        \
    NEXT(double*, personscore)                  \
    NEXT(double*, d2loglik)

#define GENO_MLE_DES_TABLE(FIRST, NEXT) \
    FIRST(int*, npersons)               \
    NEXT(int*, maxiter)                 \
    NEXT(int*, trace)                   \
    NEXT(int*, nhap)                    \
    NEXT(int*, pairs)                   \
    NEXT(int*, npairs)                  \
    NEXT(double*, logodds)              \
    NEXT(double*, inbreed)              \
    NEXT(double*, scoreout)             \
    NEXT(void*, unused)                 \
    NEXT(double*, infinv)               \
    NEXT(double*, robvar)               \
    NEXT(double*, stepsize)             \
    NEXT(double*, lambda)               \
    NEXT(double*, lambdanext)           \
    NEXT(double*, freqdesign)           \
    NEXT(double*, gamma)                \
    NEXT(int*, ng)                      \
    NEXT(double*, freq)                 \
    NEXT(double*, iidgamma)

#define GENO_MLE_DES_EXT_TABLE(FIRST, NEXT) \
    GENO_MLE_DES_TABLE(FIRST, NEXT) NEXT(int*, report) NEXT(double*, report_values)

QV_EXPORT void genoLogLike(int* pairs, int* npairs, int* nhap, int* npersons, double* freq,
                           double* inbreed, double* loglik, double* score,
                           vector** personscore, double* d2loglik);
QV_EXPORT void genoLogLikeCall(QV_PARAMS(GENO_LOGLIKE_CALL_TABLE));
QV_EXPORT void genoLogLikeHp(int* pairs, int* npairs, int* nhap, int* deriv, int* npersons,
                             double* logodds, double* inbreed, double* loglik, double* score,
                             vector** personscore, double* d2loglik);
QV_EXPORT void genoLogLikeHpCall(QV_PARAMS(GENO_LOGLIKE_HP_CALL_TABLE));
QV_EXPORT void genoMLEdes(QV_PARAMS(GENO_MLE_DES_TABLE));
QV_EXPORT void genoMLEdesExt(QV_PARAMS(GENO_MLE_DES_EXT_TABLE));

// Stops the call with an R error when a pair count is negative or a pair names
// a haplotype outside 0 .. nhap-1 (such a pair would read outside the
// frequencies).  Every entry that takes a pair list calls it at set-up.
void check_pair_list(const int* pairs, const int* npairs, int npersons, int nhap);

#endif
