// A person's predicted cumulative incidence at one time, averaged over the
// person's rows (pairs, or donor-patient combinations) with their prior weights.
#ifndef QUORVANE_CIF_INCIDENCE_H
#define QUORVANE_CIF_INCIDENCE_H

#include "cif/cif_data.h"

// The linear predictors of one time: eta = x(h)'A and, for the constant
// effects, W = sum_l gamma_l z_l(h) tfac_l.  gamma is null without them.
struct Predictor {
    const double* A;
    const double* gamma;
    const double* tfac;
    int link;  // 1: F = 1 - exp(-eta - W); 2: F = 1 - exp(-exp(eta + W)); else F = 0
};

// dF_i/d(haplotype parameters) of every person, in the form the rows keep
// d omega: a dense n x q record, or each person's coefficients on its own
// haplotypes (laid out as rows.own.hap) plus its multiple of Df.
struct FrequencySlopes {
    matrix* dense;
    double* own;
    double* common;  // n
};

// Storage for the persons' slopes in the rows' form.
FrequencySlopes frequency_slopes(const PairRows& rows, int n, int q);

// Returns F_i = sum_r omega_r F_r and writes row `person` of D (dF/dA) and, when
// given, of DG (dF/dgamma) and of dFq (dF/d haplotype parameters).
double person_incidence(const PairRows& rows, int person, const Predictor& pred, matrix* D,
                        matrix* DG, FrequencySlopes* dFq);

// out = D' dFq (ncol(D) x q): by own haplotypes, sum_i D_i own_i at each
// person's haplotypes plus (sum_i D_i common_i) Df'.
void cross_slopes(const PairRows& rows, matrix* D, const FrequencySlopes& dFq, matrix* out);

// Persons handed to a thread at a time when the persons' incidences are
// formed side by side (each writes only its own rows).
constexpr int person_grain = 256;

// IPCW residual Delta_i / G_i - F_i, with G_i bounded below by 0.001.
double cif_residual(const CifData& d, int person, double t, double F);

// Delta_i(t): failure from the cause of interest by time t.
inline bool cause_by(const CifData& d, int person, double t) {
    return d.ptime[person] <= t && d.cause[person] == d.targetcause;
}

#endif
