/*
 * Sums one person's listed haplotype pairs into a genotype probability, its gradient and its
 * scaled curvature. The derivative routines treat the frequency at index nlogodds as one minus the
 * others, so they branch on whether none, one or both haplotypes of a pair are that reference.
 * Gradient and curvature are added to what the caller's arrays already hold. Two further routines
 * lay out per-person vectors and copy them into one flat array.
 */
#include "genotype/genotype_terms.h"

#include <cstring>

#include "toolkit/call_storage.h"

double genotype_probability(const int* pairs, int pair_count, const double* f, double c) {
    const double u = 1.0 - c;
    double P = 0.0;
    for (int j = 0; j < pair_count; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        P += (a == b) ? f[a] * f[a] * u + f[a] * c : f[a] * f[b] * u;
    }
    return P;
}

void add_genotype_gradient(const int* pairs, int pair_count, const double* f, double c,
                           int nlogodds, double* d) {
    const double u = 1.0 - c;
    for (int j = 0; j < pair_count; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        if (a < nlogodds && b < nlogodds) {
            if (a == b) {
                d[a] += 2.0 * f[a] * u + c;
            } else {
                d[a] += f[b] * u;
                d[b] += f[a] * u;
            }
        } else if (a == nlogodds && b == nlogodds) {
            for (int k = 0; k < nlogodds; ++k) d[k] -= 2.0 * f[nlogodds] * u + c;
        } else {
            const int o = (a == nlogodds) ? b : a;
            d[o] += f[nlogodds] * u;
            // The reference loses whatever a free frequency gains, so every entry drops by f[o] *
            // u, entry o included. With f = (0.5, 0.3, 0.2), c = 0 and pair (0, 2), d[0] changes
            // by 0.2 - 0.5 = -0.3 and d[1] by -0.5.
            for (int k = 0; k < nlogodds; ++k) d[k] -= f[o] * u;
        }
    }
}

namespace {

// The pairs' second derivatives: a pair of two listed haplotypes adds w at
// (a, b) and (b, a); the reference's pairs are handed to both_reference()
// and one_reference(o), o being the pair's other haplotype.
template <class BothReference, class OneReference>
void add_curvature_terms(const int* pairs, int pair_count, double w, int nlogodds, double* S,
                         BothReference both_reference, OneReference one_reference) {
    for (int j = 0; j < pair_count; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        if (a < nlogodds && b < nlogodds) {
            // For a == b both additions hit the same diagonal entry and give the 2w that the
            // square f_a f_a needs, so equal haplotypes take no branch of their own.
            S[a + nlogodds * b] += w;
            S[b + nlogodds * a] += w;
        } else if (a == nlogodds && b == nlogodds) {
            both_reference();
        } else {
            one_reference((a == nlogodds) ? b : a);
        }
    }
}

}  // namespace

void add_genotype_curvature(const int* pairs, int pair_count, double w, int nlogodds,
                            double* S) {
    add_curvature_terms(
        pairs, pair_count, w, nlogodds, S,
        [&] { for (int k = 0; k < nlogodds * nlogodds; ++k) S[k] += 2.0 * w; },
        [&](int o) {
            // At k = o both subtractions land on the diagonal and leave -2w there.
            for (int k = 0; k < nlogodds; ++k) {
                S[o + nlogodds * k] -= w;
                S[k + nlogodds * o] -= w;
            }
        });
}

void add_genotype_curvature_parts(const int* pairs, int pair_count, double w, int nlogodds,
                                  double* S, double* u, double* c1) {
    add_curvature_terms(
        pairs, pair_count, w, nlogodds, S, [&] { *c1 += 2.0 * w; }, [&](int o) { u[o] -= w; });
}

double genotype_gradient_shift(const int* pairs, int pair_count, const double* f, double c,
                               int nlogodds) {
    const double u = 1.0 - c;
    double shift = 0.0;
    for (int j = 0; j < pair_count; ++j) {
        const int a = pairs[2 * j], b = pairs[2 * j + 1];
        // These are the amounts add_genotype_gradient subtracts from every entry, so the two
        // routines must change together.
        if (a == nlogodds && b == nlogodds) shift -= 2.0 * f[nlogodds] * u + c;
        else if (a == nlogodds || b == nlogodds) shift -= f[(a == nlogodds) ? b : a] * u;
    }
    return shift;
}

vector** person_records(int npersons, int nlogodds) {
    const std::size_t n = npersons;
    auto** records = scratch<vector*>(n);
    auto* store = scratch<vector>(n);
    // The entries of all persons are contiguous, person i's starting at i * nlogodds.
    double* entries = scratch<double>(n * nlogodds);
    for (std::size_t i = 0; i < n; ++i) {
        store[i].length = nlogodds;
        store[i].entries = entries + i * nlogodds;
        records[i] = store + i;
    }
    return records;
}

void copy_person_records(vector** records, int npersons, int nlogodds, double* out) {
    // A negative length would become a huge unsigned byte count in memcpy.
    if (nlogodds <= 0) return;
    for (int i = 0; i < npersons; ++i)
        std::memcpy(out + static_cast<std::size_t>(i) * nlogodds, records[i]->entries,
                    sizeof(double) * nlogodds);
}
