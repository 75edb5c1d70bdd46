// The genotype entries: the genotype likelihood over the pair list, in
// frequencies and in log-odds against the reference haplotype nhap-1, its
// maximum-likelihood fit on a frequency design, and haplotype frequencies at
// scale (EM from several starts, the information accumulated person by
// person, its inverse and the variances from it, the compatible pairs of a set
// of haplotypes).  Persons may carry weights (persons with the same genotype
// counted once).
#ifndef QUORVANE_ENTRIES_GENOTYPE_ENTRIES_H
#define QUORVANE_ENTRIES_GENOTYPE_ENTRIES_H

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
#define GENO_EM_TABLE(FIRST, NEXT) \
    FIRST(int*, pairs)             \
    NEXT(int*, npairs)             \
    NEXT(int*, nhap)               \
    NEXT(int*, npersons)           \
    NEXT(double*, weight)          \
    NEXT(double*, inbreed)         \
    NEXT(int*, nstarts)            \
    NEXT(double*, starts)          \
    NEXT(int*, maxiter)            \
    NEXT(double*, tolloglik)       \
    NEXT(double*, tolfreq)         \
    NEXT(double*, freq)            \
    NEXT(double*, loglik)          \
    NEXT(double*, startloglik)     \
    NEXT(int*, iterations)         \
    NEXT(int*, converged)          \
    NEXT(double*, posterior)       \
    NEXT(double*, maxposterior)    \
    NEXT(double*, startfreq)

// At the frequencies `freq`, in the log-odds t_k = log(f_k / f_ref) against
// the last haplotype (K = nhap-1): the weighted log-likelihood, score
// (K), information, minus the second derivative (K x K), and the outer
// product of the person scores, sum of weight_i s_i s_i' (K x K).  With
// `wantscores` non-zero also each person's score s_i at personscore[i + n*k].
#define GENO_INFO_HP_TABLE(FIRST, NEXT) \
    FIRST(int*, pairs)                  \
    NEXT(int*, npairs)                  \
    NEXT(int*, nhap)                    \
    NEXT(int*, npersons)                \
    NEXT(double*, weight)               \
    NEXT(double*, inbreed)              \
    NEXT(double*, freq)                 \
    NEXT(int*, wantscores)              \
    NEXT(double*, loglik)               \
    NEXT(double*, score)                \
    NEXT(double*, info)                 \
    NEXT(double*, opg)                  \
    NEXT(double*, personscore)

// The same in parameters gamma of log-odds t = offset + D gamma whose design
// puts each haplotype a in one group column[a] (0 .. ncolumns-1; -1 for a
// haplotype with fixed log-odds, as the reference, the last one, must be):
// log-likelihood, score (q), information (q x q), outer product of the person
// scores (q x q) and, with `wantscores`, the person scores at
// personscore[i + n*j].  Storage is of order q x q, not nhap x nhap.
#define GENO_INFO_GROUPED_TABLE(FIRST, NEXT) \
    FIRST(int*, pairs)                       \
    NEXT(int*, npairs)                       \
    NEXT(int*, nhap)                         \
    NEXT(int*, npersons)                     \
    NEXT(double*, weight)                    \
    NEXT(double*, inbreed)                   \
    NEXT(double*, freq)                      \
    NEXT(int*, column)                       \
    NEXT(int*, ncolumns)                     \
    NEXT(int*, wantscores)                   \
    NEXT(double*, loglik)                    \
    NEXT(double*, score)                     \
    NEXT(double*, info)                      \
    NEXT(double*, opg)                       \
    NEXT(double*, personscore)

// The inverse V of an information matrix I (q x q; its symmetric part is
// read) when I is positive definite and so well conditioned that
// ||I||_1 ||V||_1 < 1 / tolerance: both norms bound the largest eigenvalue,
// so then every eigenvalue of I lies above `tolerance` times the largest and
// no direction is left out as unidentified.  status 0 then, with infinv = V
// and, with `wantvariance`, robvar = V opg V (opg q x q) and the influence
// terms iid = scores V (ngroups x q) of the person scores `scores` (ngroups x
// q).  status 1 when I is not positive definite, 2 when the bound fails; then
// nothing else is written.  opg, ngroups and scores are read only with
// `wantvariance`.
#define GENO_INFO_INVERSE_TABLE(FIRST, NEXT) \
    FIRST(int*, q)                           \
    NEXT(double*, info)                      \
    NEXT(double*, tolerance)                 \
    NEXT(int*, wantvariance)                 \
    NEXT(double*, opg)                       \
    NEXT(int*, ngroups)                      \
    NEXT(double*, scores)                    \
    NEXT(int*, status)                       \
    NEXT(double*, infinv)                    \
    NEXT(double*, robvar)                    \
    NEXT(double*, iid)

// Compatible ordered pairs of the haplotypes `hapalleles` (nhap x nloci allele
// codes 1.., column-major) for each of `ngeno` genotypes (`geno`, ngeno x
// 2*nloci, allele codes with 0 for missing; locus l in columns 2l, 2l+1).  A
// missing allele matches any allele.  With `fill` zero only npairs (per
// genotype) is written; otherwise also `pairs` (0-based haplotype numbers,
// two per pair, genotypes in order), whose length the first call gave.
#define GENO_MATCH_PAIRS_TABLE(FIRST, NEXT) \
    FIRST(int*, nhap)                       \
    NEXT(int*, nloci)                       \
    NEXT(int*, hapalleles)                  \
    NEXT(int*, ngeno)                       \
    NEXT(int*, geno)                        \
    NEXT(int*, fill)                        \
    NEXT(int*, npairs)                      \
    NEXT(int*, pairs)

// The frequency and log-odds forms on records (personscore: one vector per
// person), and their .C forms on flat arrays.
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
QV_EXPORT void genoEM(QV_PARAMS(GENO_EM_TABLE));
QV_EXPORT void genoInfoHp(QV_PARAMS(GENO_INFO_HP_TABLE));
QV_EXPORT void genoInfoGrouped(QV_PARAMS(GENO_INFO_GROUPED_TABLE));
QV_EXPORT void genoInfoInverse(QV_PARAMS(GENO_INFO_INVERSE_TABLE));
QV_EXPORT void genoMatchPairs(QV_PARAMS(GENO_MATCH_PAIRS_TABLE));

#endif
