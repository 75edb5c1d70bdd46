// The haplotype-frequency model: genotype likelihood over the pair list, in
// frequencies and in log-odds against the reference haplotype nhap-1, and its
// maximum-likelihood fit on a frequency design.
#ifndef QUORVANE_GENOTYPE_GENOTYPE_H
#define QUORVANE_GENOTYPE_GENOTYPE_H

#include "toolkit/matrix.h"

QV_EXPORT void genoLogLike(int* pairs, int* npairs, int* nhap, int* npersons, double* freq,
                           double* inbreed, double* loglik, double* score,
                           vector** personscore, double* d2loglik);
QV_EXPORT void genoLogLikeCall(int* pairs, int* npairs, int* nhap, int* unused, int* npersons,
                               double* freq, double* inbreed, double* loglik, double* score,
                               double* personscore, double* d2loglik);
QV_EXPORT void genoLogLikeHp(int* pairs, int* npairs, int* nhap, int* deriv, int* npersons,
                             double* logodds, double* inbreed, double* loglik, double* score,
                             vector** personscore, double* d2loglik);
QV_EXPORT void genoLogLikeHpCall(int* pairs, int* npairs, int* nhap, int* deriv, int* npersons,
                                 double* logodds, double* inbreed, double* loglik,
                                 double* score, double* personscore, double* d2loglik);
QV_EXPORT void genoMLEdes(int* npersons, int* maxiter, int* trace, int* nhap, int* pairs,
                          int* npairs, double* logodds, double* inbreed, double* scoreout,
                          double* unused, double* infinv, double* robvar, double* stepsize,
                          double* lambda, double* lambdanext, double* freqdesign,
                          double* gamma, int* ng, double* freq, double* iidgamma);

// Stops the call with an R error when a pair count is negative or a pair names
// a haplotype outside 0 .. nhap-1 (such a pair would read outside the
// frequencies).  Every entry that takes a pair list calls it at set-up.
void check_pair_list(const int* pairs, const int* npairs, int npersons, int nhap);

#endif
