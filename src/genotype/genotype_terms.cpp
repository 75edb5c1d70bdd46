#include "genotype/genotype_terms.h"

#include <cstring>

#include "toolkit/call_storage.h"

double genotype_probability(const int* pairs, int np, const double* f, double c) {
    const double u = 1.0 - c;
    double P = 0.0;
    for (int j = 0; j < np; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        P += (a == b) ? f[a] * f[a] * u + f[a] * c : f[a] * f[b] * u;
    }
    return P;
}

void add_genotype_gradient(const int* pairs, int np, const double* f, double c, int K,
                           double* d) {
    const double u = 1.0 - c;
    for (int j = 0; j < np; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        if (a < K && b < K) {
            if (a == b) {
                d[a] += 2.0 * f[a] * u + c;
            } else {
                d[a] += f[b] * u;
                d[b] += f[a] * u;
            }
        } else if (a == K && b == K) {
            for (int k = 0; k < K; ++k) d[k] -= 2.0 * f[K] * u + c;
        } else {
            const int o = (a == K) ? b : a;
            d[o] += f[K] * u;
            for (int k = 0; k < K; ++k) d[k] -= f[o] * u;
        }
    }
}

namespace {

// The pairs' second derivatives: a pair of two listed haplotypes adds w at
// (a, b) and (b, a); the reference's pairs are handed to both_reference()
// and one_reference(o), o being the pair's other haplotype.
template <class BothReference, class OneReference>
void add_curvature_terms(const int* pairs, int np, double w, int K, double* S,
                         BothReference both_reference, OneReference one_reference) {
    for (int j = 0; j < np; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        if (a < K && b < K) {
            S[a + K * b] += w;
            S[b + K * a] += w;
        } else if (a == K && b == K) {
            both_reference();
        } else {
            one_reference((a == K) ? b : a);
        }
    }
}

}  // namespace

void add_genotype_curvature(const int* pairs, int np, double w, int K, double* S) {
    add_curvature_terms(
        pairs, np, w, K, S, [&] { for (int k = 0; k < K * K; ++k) S[k] += 2.0 * w; },
        [&](int o) {
            for (int k = 0; k < K; ++k) {
                S[o + K * k] -= w;
                S[k + K * o] -= w;
            }
        });
}

void add_genotype_curvature_parts(const int* pairs, int np, double w, int K, double* S,
                                  double* u, double* c1) {
    add_curvature_terms(
        pairs, np, w, K, S, [&] { *c1 += 2.0 * w; }, [&](int o) { u[o] -= w; });
}

double genotype_gradient_shift(const int* pairs, int np, const double* f, double c, int K) {
    const double u = 1.0 - c;
    double shift = 0.0;
    for (int j = 0; j < np; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        if (a == K && b == K) shift -= 2.0 * f[K] * u + c;
        else if (a == K || b == K) shift -= f[(a == K) ? b : a] * u;
    }
    return shift;
}

vector** person_records(int npersons, int K) {
    const std::size_t n = npersons;
    auto** records = scratch<vector*>(n);
    auto* store = scratch<vector>(n);
    double* entries = scratch<double>(n * K);
    for (std::size_t i = 0; i < n; ++i) {
        store[i].length = K;
        store[i].entries = entries + i * K;
        records[i] = store + i;
    }
    return records;
}

void copy_person_records(vector** records, int npersons, int K, double* out) {
    if (K <= 0) return;
    for (int i = 0; i < npersons; ++i)
        std::memcpy(out + static_cast<std::size_t>(i) * K, records[i]->entries,
                    sizeof(double) * K);
}
