// Genotype log-likelihood in the log-odds t_k = log(f_k / f_K): the frequency
// form's score g and second derivative S carried through the Jacobian
// df_k/dt_l = f_k ([k = l] - f_l).
#include "genotype/genotype.h"
#include <cmath>

#include "genotype/genotype_terms.h"
#include "genotype/pair_prior.h"
#include "toolkit/call_storage.h"

void genoLogLikeHp(int* pairs, int* npairs, int* nhap, int* deriv, int* npersons,
                   double* logodds, double* inbreed, double* loglik, double* score,
                   vector** personscore, double* d2loglik) {
    const int K = *nhap - 1, n = *npersons, level = *deriv;
    double* f = scratch<double>(*nhap);
    double* P = scratch<double>(n);
    double* D = scratch<double>(static_cast<std::size_t>(n) * K);
    double* g = scratch<double>(K);
    double* S = scratch<double>(static_cast<std::size_t>(K) * K);
    freq_from_logodds(logodds, *nhap, f);

    const int* pp = pairs;
    for (int i = 0; i < n; ++i) {
        const double c = inbreed[i];
        P[i] = genotype_probability(pp, npairs[i], f, c);
        *loglik += std::log(P[i]);
        if (level >= 1) add_genotype_gradient(pp, npairs[i], f, c, K, D + std::size_t(i) * K);
        if (level >= 2) add_genotype_curvature(pp, npairs[i], (1.0 - c) / P[i], K, S);
        pp += 2 * npairs[i];
    }

    for (int i = 0; i < n && level >= 1; ++i) {
        const double* d = D + static_cast<std::size_t>(i) * K;
        if (level == 2) {
            // Person i's score in t: J' (d_i / P_i).
            double s = 0.0;
            for (int k = 0; k < K; ++k) s += f[k] * d[k] / P[i];
            for (int k = 0; k < K; ++k) personscore[i]->entries[k] = (d[k] / P[i] - s) * f[k];
        }
        for (int k = 0; k < K; ++k) g[k] += d[k] / P[i];
        if (level == 3)
            for (int k = 0; k < K; ++k)
                for (int l = 0; l < K; ++l) S[k + K * l] -= d[k] * d[l] / (P[i] * P[i]);
    }

    double s = 0.0;
    for (int k = 0; k < K; ++k) s += g[k] * f[k];
    if (level >= 1)
        for (int k = 0; k < K; ++k) score[k] = (g[k] - s) * f[k];

    if (level == 3) {
        // J' S J plus the sum of g_k times the second derivatives of f_k.
        double* G = scratch<double>(K);
        double T = 0.0;
        for (int k = 0; k < K; ++k) {
            for (int l = 0; l < K; ++l) G[k] += S[k + K * l] * f[l];
            T += f[k] * G[k];
        }
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l)
                d2loglik[k + K * l] = f[k] * f[l] *
                    (S[k + K * l] - G[k] - G[l] + T + 2.0 * s - g[k] - g[l]);
        for (int k = 0; k < K; ++k) d2loglik[k + K * k] += (g[k] - s) * f[k];
        call_free(G);
    }
    // An exported routine, which the survival fits call at every iteration:
    // its scratch goes back now, not at the end of the whole call.
    call_free(f);
    call_free(P);
    call_free(D);
    call_free(g);
    call_free(S);
}

void genoLogLikeHpCall(QV_PARAMS(GENO_LOGLIKE_HP_CALL_TABLE)) {
    check_pair_list(pairs, npairs, *npersons, *nhap);
    guarded_call([&] {
        const int K = *nhap - 1;
        vector** records = person_records(*npersons, K);
        genoLogLikeHp(pairs, npairs, nhap, deriv, npersons, logodds, inbreed, loglik, score,
                      records, d2loglik);
        copy_person_records(records, *npersons, K, personscore);
    });
}
