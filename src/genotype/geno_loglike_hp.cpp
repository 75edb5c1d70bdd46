// Genotype log-likelihood in the log-odds t_k = log(f_k / f_K): the frequency
// form's score g and second derivative S carried through the Jacobian
// df_k/dt_l = f_k ([k = l] - f_l).
#include "entries/genotype_entries.h"
#include <cmath>

#include "genotype/genotype.h"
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

    // The second derivatives in parts (genotype_terms.h): S holds the
    // entries among each person's listed haplotypes, u and c1 the rows,
    // columns and constant the reference's pairs spread over all of S, so a
    // person costs its own haplotypes squared, not K^2.
    double* u = scratch<double>(K);
    double c1 = 0.0;
    int* mark = scratch<int>(K);
    int* listed = scratch<int>(K);
    for (int k = 0; k < K; ++k) mark[k] = -1;
    const int* pp = pairs;
    for (int i = 0; i < n; ++i) {
        const double c = inbreed[i];
        P[i] = genotype_probability(pp, npairs[i], f, c);
        *loglik += std::log(P[i]);
        double* d = D + std::size_t(i) * K;
        if (level >= 1) add_genotype_gradient(pp, npairs[i], f, c, K, d);
        if (level == 3) {
            add_genotype_curvature_parts(pp, npairs[i], (1.0 - c) / P[i], K, S, u, &c1);
            // d = shift + its own entries at the listed haplotypes:
            // -d d' / P^2 in the same parts
            int nl = 0;
            for (int j = 0; j < 2 * npairs[i]; ++j) {
                const int h = pp[j];
                if (h < K && mark[h] != i) {
                    mark[h] = i;
                    listed[nl++] = h;
                }
            }
            const double shift = genotype_gradient_shift(pp, npairs[i], f, c, K);
            const double P2 = P[i] * P[i];
            for (int x = 0; x < nl; ++x) {
                const int k = listed[x];
                const double sk = d[k] - shift;
                u[k] -= shift * sk / P2;
                for (int y = 0; y < nl; ++y) {
                    const int l = listed[y];
                    S[k + K * l] -= sk * (d[l] - shift) / P2;
                }
            }
            c1 -= shift * shift / P2;
        }
        pp += 2 * npairs[i];
    }
    if (level == 3)
        for (int l = 0; l < K; ++l)
            for (int k = 0; k < K; ++k) S[k + K * l] += u[k] + u[l] + c1;

    for (int i = 0; i < n && level >= 1; ++i) {
        const double* d = D + static_cast<std::size_t>(i) * K;
        if (level == 2) {
            // Person i's score in t: J' (d_i / P_i).
            double s = 0.0;
            for (int k = 0; k < K; ++k) s += f[k] * d[k] / P[i];
            for (int k = 0; k < K; ++k) personscore[i]->entries[k] = (d[k] / P[i] - s) * f[k];
        }
        for (int k = 0; k < K; ++k) g[k] += d[k] / P[i];
    }

    double s = 0.0;
    for (int k = 0; k < K; ++k) s += g[k] * f[k];
    if (level >= 1)
        for (int k = 0; k < K; ++k) score[k] = (g[k] - s) * f[k];

    if (level == 3) {
        // J' S J plus the sum of g_k times the second derivatives of f_k.
        // (column by column: S and d2loglik are read and written in storage
        // order, each G[k] still summed over l in order)
        double* G = scratch<double>(K);
        double T = 0.0;
        for (int l = 0; l < K; ++l)
            for (int k = 0; k < K; ++k) G[k] += S[k + K * l] * f[l];
        for (int k = 0; k < K; ++k) T += f[k] * G[k];
        for (int l = 0; l < K; ++l)
            for (int k = 0; k < K; ++k)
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
    call_free(u);
    call_free(mark);
    call_free(listed);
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
