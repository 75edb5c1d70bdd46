// Genotype log-likelihood in the free frequencies f_0 .. f_{K-1}: the sum of
// log P_i, its score, per-person scores and second derivative (not negated).
#include "entries/genotype_entries.h"
#include <cmath>

#include "genotype/genotype.h"
#include "genotype/genotype_terms.h"
#include "toolkit/call_storage.h"

void genoLogLike(int* pairs, int* npairs, int* nhap, int* npersons, double* freq,
                 double* inbreed, double* loglik, double* score, vector** personscore,
                 double* d2loglik) {
    const int K = *nhap - 1, n = *npersons;
    double* P = scratch<double>(n);
    double* D = scratch<double>(static_cast<std::size_t>(n) * K);
    double* S = d2loglik;

    const int* pp = pairs;
    for (int i = 0; i < n; ++i) {
        const double c = inbreed[i];
        double* d = D + static_cast<std::size_t>(i) * K;
        P[i] = genotype_probability(pp, npairs[i], freq, c);
        *loglik += std::log(P[i]);
        add_genotype_gradient(pp, npairs[i], freq, c, K, d);
        add_genotype_curvature(pp, npairs[i], (1.0 - c) / P[i], K, S);
        pp += 2 * npairs[i];
    }
    for (int i = 0; i < n; ++i) {
        const double* d = D + static_cast<std::size_t>(i) * K;
        for (int k = 0; k < K; ++k) {
            const double g = d[k] / P[i];
            score[k] += g;
            personscore[i]->entries[k] += g;
            for (int l = 0; l < K; ++l) S[k + K * l] -= d[k] * d[l] / (P[i] * P[i]);
        }
    }
    // An exported routine, which the survival fits call at every iteration:
    // its scratch goes back now, not at the end of the whole call.
    call_free(P);
    call_free(D);
}

void genoLogLikeCall(QV_PARAMS(GENO_LOGLIKE_CALL_TABLE)) {
    (void)unused;
    check_pair_list(pairs, npairs, *npersons, *nhap);
    guarded_call([&] {
        const int K = *nhap - 1;
        vector** records = person_records(*npersons, K);
        genoLogLike(pairs, npairs, nhap, npersons, freq, inbreed, loglik, score, records,
                    d2loglik);
        copy_person_records(records, *npersons, K, personscore);
    });
}
