// Haplotype frequencies at scale: the EM fit from several starts, the
// information in the log-odds accumulated person by person from the few
// haplotypes each person's pairs name, and the compatible pairs of a set of
// haplotypes.  Persons may carry weights (persons with the same genotype
// counted once).
#ifndef QUORVANE_GENOTYPE_GENOTYPE_SCALE_H
#define QUORVANE_GENOTYPE_GENOTYPE_SCALE_H

#include "toolkit/host.h"

// EM for the frequencies under the pair probabilities of the genotype
// likelihood (inbreeding included), from `nstarts` starting frequency vectors
// (columns of `starts`, nhap x nstarts).  Each start iterates until the
// log-likelihood changes by less than `tolloglik` and no frequency by more
// than `tolfreq`, or `maxiter` iterations.  Written: the best start's `freq`
// and `loglik` (at exactly those frequencies), per start its log-likelihood,
// iteration count and convergence flag, the posterior weight of every
// listed pair at the best frequencies (`posterior`), its largest value at
// the end of any start (`maxposterior`), and each start's final frequencies
// (`startfreq`, nhap x nstarts).
QV_EXPORT void genoEM(int* pairs, int* npairs, int* nhap, int* npersons, double* weight,
                      double* inbreed, int* nstarts, double* starts, int* maxiter,
                      double* tolloglik, double* tolfreq, double* freq, double* loglik,
                      double* startloglik, int* iterations, int* converged,
                      double* posterior, double* maxposterior, double* startfreq);

// At the frequencies `freq`, in the log-odds t_k = log(f_k / f_ref) against
// the last haplotype (K = nhap-1): the weighted log-likelihood, score
// (K), information, minus the second derivative (K x K), and the outer
// product of the person scores, sum of weight_i s_i s_i' (K x K).  With
// `wantscores` non-zero also each person's score s_i at personscore[i + n*k].
QV_EXPORT void genoInfoHp(int* pairs, int* npairs, int* nhap, int* npersons, double* weight,
                          double* inbreed, double* freq, int* wantscores, double* loglik,
                          double* score, double* info, double* opg, double* personscore);

// The same in parameters gamma of log-odds t = offset + D gamma whose design
// puts each haplotype a in one group column[a] (0 .. ncolumns-1; -1 for a
// haplotype with fixed log-odds, as the reference, the last one, must be):
// log-likelihood, score (q), information (q x q), outer product of the person
// scores (q x q) and, with `wantscores`, the person scores at
// personscore[i + n*j].  Storage is of order q x q, not nhap x nhap.
QV_EXPORT void genoInfoGrouped(int* pairs, int* npairs, int* nhap, int* npersons,
                               double* weight, double* inbreed, double* freq, int* column,
                               int* ncolumns, int* wantscores, double* loglik, double* score,
                               double* info, double* opg, double* personscore);

// Compatible ordered pairs of the haplotypes `hapalleles` (nhap x nloci allele
// codes 1.., column-major) for each of `ngeno` genotypes (`geno`, ngeno x
// 2*nloci, allele codes with 0 for missing; locus l in columns 2l, 2l+1).  A
// missing allele matches any allele.  With `fill` zero only npairs (per
// genotype) is written; otherwise also `pairs` (0-based haplotype numbers,
// two per pair, genotypes in order), whose length the first call gave.
QV_EXPORT void genoMatchPairs(int* nhap, int* nloci, int* hapalleles, int* ngeno, int* geno,
                              int* fill, int* npairs, int* pairs);

#endif
