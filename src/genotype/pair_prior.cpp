/*
 * Turns log-odds into haplotype frequencies and differentiates the pair prior f_a f_b with respect
 * to those log-odds. The gradient comes either as a full vector or as a multiple of the
 * frequencies plus at most two single entries; the design gradient uses the second form so that it
 * reads just the matching rows of D. With one haplotype there are no log-odds, and the gradients
 * are empty or zero.
 */
#include "genotype/pair_prior.h"

#include <cmath>
#include <cstddef>

void freq_from_logodds(const double* logodds, int nhap, double* freq) {
    const int K = nhap - 1;
    // The 1 is the reference's own term, exp(0). With nhap = 2 and a log-odds of log 3, Q is 4 and
    // the frequencies are 0.75 and 0.25.
    double Q = 1.0;
    for (int k = 0; k < K; ++k) Q += std::exp(logodds[k]);
    for (int k = 0; k < K; ++k) freq[k] = std::exp(logodds[k]) / Q;
    if (nhap >= 1) freq[K] = 1.0 / Q;
}

// Chain rule through df_k/du_l = f_k([k = l] - f_l): with e_k the derivative
// of f_a f_b in the free frequency f_k (the reference absorbing the change),
// dpi/du_k = (e_k - sum_l e_l f_l) f_k.
void pair_prior_logodds_gradient(int a, int b, const double* freq, int nhap, double* dpi_du) {
    const int K = nhap - 1;
    // The output array holds e until the last loop, so c must be summed in full before any entry
    // is overwritten.
    double* e = dpi_du;
    for (int k = 0; k < K; ++k) e[k] = 0.0;
    if (K <= 0) return;
    if (a == K && b == K) {
        for (int k = 0; k < K; ++k) e[k] -= 2.0 * freq[K];
    } else if (a == K || b == K) {
        const int other = (a == K) ? b : a;
        e[other] += freq[K];
        for (int k = 0; k < K; ++k) e[k] -= freq[other];
    } else {
        e[a] += freq[b];
        e[b] += freq[a];
    }
    double c = 0.0;
    for (int k = 0; k < K; ++k) c += e[k] * freq[k];
    for (int k = 0; k < K; ++k) dpi_du[k] = (e[k] - c) * freq[k];
}

// e as above is at most two entries (at[j], value[j]) over a constant base.
int pair_prior_gradient_terms(int a, int b, const double* freq, int nhap, double fsum, int* at,
                              double* weight, double* alpha) {
    const int K = nhap - 1;
    *alpha = 0.0;
    if (K <= 0) return 0;
    int count = 0;
    double value[2] = {0.0, 0.0}, base = 0.0;
    if (a == K && b == K) {
        base = -2.0 * freq[K];
    } else if (a == K || b == K) {
        const int other = (a == K) ? b : a;
        at[count] = other;
        value[count++] = freq[K];
        base = -freq[other];
    } else {
        // For a == b the same row is listed twice, and the caller's sum over both terms gives the
        // factor 2 of the square.
        at[count] = a;
        value[count++] = freq[b];
        at[count] = b;
        value[count++] = freq[a];
    }
    // With f = (0.5, 0.3, 0.2) and pair (0, 1), base is 0 and c = 0.15 + 0.15 = 0.3, so alpha is
    // -0.3 and both weights are 0.15; entry 0 of the gradient is 0.15 - 0.3 * 0.5 = 0.
    double c = base * fsum;
    for (int j = 0; j < count; ++j) c += value[j] * freq[at[j]];
    *alpha = base - c;
    for (int j = 0; j < count; ++j) weight[j] = value[j] * freq[at[j]];
    return count;
}

void pair_prior_design_gradient(int a, int b, const double* freq, int nhap, const double* D,
                                int ng, const double* Df, double fsum, double* out) {
    const int K = nhap - 1;
    // Since out is cleared before Df is read, the two must not overlap.
    for (int m = 0; m < ng; ++m) out[m] = 0.0;
    if (K <= 0) return;
    int at[2];
    double weight[2], alpha;
    const int count = pair_prior_gradient_terms(a, b, freq, nhap, fsum, at, weight, &alpha);
    for (int m = 0; m < ng; ++m) out[m] = alpha * Df[m];
    for (int j = 0; j < count; ++j)
        for (int m = 0; m < ng; ++m)
            out[m] += weight[j] * D[at[j] + static_cast<std::size_t>(K) * m];
}
