// The regression models' prior of a listed pair (a, b): pi = f_a f_b, with no
// factor 2 for unequal haplotypes and no inbreeding term, and the frequencies
// as a multinomial logit against the reference haplotype K = nhap-1.
#ifndef QUORVANE_GENOTYPE_PAIR_PRIOR_H
#define QUORVANE_GENOTYPE_PAIR_PRIOR_H

// pi = f_a f_b of the pair (a, b) = (pair[0], pair[1]).
inline double pair_prior(const int* pair, const double* freq) {
    return freq[pair[0]] * freq[pair[1]];
}

// freq[k] = exp(u_k)/Q for k < K, freq[K] = 1/Q, Q = 1 + sum_k exp(u_k);
// logodds holds the K = nhap-1 values u.  With nhap = 1 the frequency is 1.
void freq_from_logodds(const double* logodds, int nhap, double* freq);

// dpi/du_k for k = 0 .. K-1 of pi = f_a f_b, written into dpi_du (K values).
// Multiply by the frequency design (D' dpi_du) for the gradient in gamma.
void pair_prior_logodds_gradient(int a, int b, const double* freq, int nhap, double* dpi_du);

// The gradient in gamma itself, D' dpi/du, for a K x ng design D (leading
// dimension K), in O(ng) instead of O(K ng): dpi/du is f_a, f_b times the
// unit vectors of a and b plus a multiple of (f_0 .. f_{K-1}), so only the
// rows a, b of D and Df = D' (f_0 .. f_{K-1}) enter.  fsum is f_0 + .. + f_{K-1}.
// The same gradient in parts: D' dpi/du = alpha Df + sum_j weight[j] D[at[j], ],
// with at most two rows at[j] of D (the pair's non-reference haplotypes);
// returns how many.
int pair_prior_gradient_terms(int a, int b, const double* freq, int nhap, double fsum, int* at,
                              double* weight, double* alpha);
void pair_prior_design_gradient(int a, int b, const double* freq, int nhap, const double* D,
                                int ng, const double* Df, double fsum, double* out);

#endif
