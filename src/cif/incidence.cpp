/*
 * Turns each person's rows into one predicted incidence F, its derivatives and its residual.
 * frequency_slopes() must come first when the haplotype parameters are free: it allocates what
 * person_incidence() fills, one person per call. cross_slopes() reads that storage for all
 * persons, so each must have been filled at the current predictor. Storage and loops follow the
 * form in which the rows keep d omega.
 */
#include "cif/incidence.h"

#include <cmath>
#include <cstddef>

#include "toolkit/call_storage.h"

FrequencySlopes frequency_slopes(const PairRows& rows, int n, int q) {
    FrequencySlopes s{};
    if (rows.own.first) {
        // One slot per person and own haplotype, indexed like rows.own.hap: person i's block
        // starts at own.first[i].
        s.own = scratch<double>(rows.own.first[n]);
        s.common = scratch<double>(n);
    } else {
        s.dense = new_matrix(n, q);
    }
    return s;
}

void cross_slopes(const PairRows& rows, matrix* D, const FrequencySlopes& dFq, matrix* out) {
    if (dFq.dense) {
        MtA(D, dFq.dense, out);
        return;
    }
    const OwnSlopes& o = rows.own;
    const int n = D->nrow, p = D->ncol, q = out->ncol;
    mat_zeros(out);
    for (int j = 0; j < p; ++j) {
        // The Df part is summed over the persons first and spread over the q columns once, which
        // saves a pass over q for each person.
        double along_Df = 0.0;
        for (int i = 0; i < n; ++i) {
            const double Dij = ME(D, i, j);
            along_Df += Dij * dFq.common[i];
            for (int l = o.first[i]; l < o.first[i + 1]; ++l) ME(out, j, o.hap[l]) += Dij * dFq.own[l];
        }
        for (int h = 0; h < q; ++h) ME(out, j, h) += along_Df * o.Df[h];
    }
}

double person_incidence(const PairRows& rows, int person, const Predictor& pred, matrix* D,
                        matrix* DG, FrequencySlopes* dFq) {
    const matrix* x = rows.xdes;
    const matrix* z = rows.zdes;
    const int px = x->ncol;
    const int pz = DG ? DG->ncol : 0;
    // The row loop below adds into these entries, so values left from an earlier call must go
    // first.
    for (int j = 0; j < px; ++j) ME(D, person, j) = 0.0;
    for (int l = 0; l < pz; ++l) ME(DG, person, l) = 0.0;
    matrix* dense = dFq ? dFq->dense : nullptr;
    if (dense)
        for (int l = 0; l < dense->ncol; ++l) ME(dense, person, l) = 0.0;
    // by own haplotypes: sum_r F_r (own coefficients of r, multiple of Df of r)
    const int r0 = rows.first[person];
    const bool by_own = dFq && !dense;
    const int L = by_own ? rows.own.first[person + 1] - rows.own.first[person] : 0;
    double* own = by_own ? dFq->own + rows.own.first[person] : nullptr;
    const double* coef = by_own ? rows.own.coef + rows.own.coef_first[person] : nullptr;
    for (int j = 0; j < L; ++j) own[j] = 0.0;
    double common = 0.0;
    double F = 0.0;
    for (int r = r0; r < rows.first[person + 1]; ++r) {
        double eta = 0.0;
        for (int j = 0; j < px; ++j) eta += x->entries[r + x->nrow * j] * pred.A[j];
        double W = 0.0;
        for (int l = 0; l < pz; ++l)
            W += pred.gamma[l] * z->entries[r + z->nrow * l] * pred.tfac[l];
        // Fr and its derivative in the linear predictor, dFr = slope * design.
        double Fr = 0.0, slope = 0.0;
        // Example: eta + W = 0.5 gives Fr = 0.393 and slope = 0.607 under link 1. Under link 2,
        // eta + W = 0 gives h = 1, Fr = 0.632 and slope = 0.368. Another link leaves both at 0.
        if (pred.link == 1) {
            const double e = std::exp(-eta - W);
            Fr = 1.0 - e;
            slope = e;
        } else if (pred.link == 2) {
            const double h = std::exp(eta + W);
            const double e = std::exp(-h);
            Fr = 1.0 - e;
            slope = e * h;
        }
        const double w = rows.omega[r];
        F += w * Fr;
        for (int j = 0; j < px; ++j) ME(D, person, j) += w * slope * x->entries[r + x->nrow * j];
        for (int l = 0; l < pz; ++l)
            ME(DG, person, l) += w * slope * z->entries[r + z->nrow * l] * pred.tfac[l];
        // The haplotype parameters act through the weights alone, hence Fr here and not slope. A
        // person's d omega sum to 0 over its rows, so equal Fr in all of them give a zero
        // derivative up to rounding.
        if (dense)
            for (int l = 0; l < dense->ncol; ++l) ME(dense, person, l) += ME(rows.domega, r, l) * Fr;
        if (by_own) {
            // Coefficients lie row after row, L to a row, counted from the person's first row r0.
            const double* c = coef + static_cast<std::size_t>(r - r0) * L;
            for (int j = 0; j < L; ++j) own[j] += c[j] * Fr;
            common += rows.own.common[r] * Fr;
        }
    }
    if (by_own) dFq->common[person] = common;
    return F;
}

// The weight 1/G of an observed failure is capped at 1000 (G floored at 0.001):
// late in follow-up, where nearly everyone is censored, G comes close to 0, and
// one failure weighted without a cap would decide beta(t) alone.
double cif_residual(const CifData& d, int person, double t, double F) {
    // Example: G = 0.5 and F = 0.3 give 2 - 0.3 = 1.7 after a failure from the target cause by t,
    // and -0.3 otherwise.
    const double G = d.Gcens[person] < 0.001 ? 0.001 : d.Gcens[person];
    return (cause_by(d, person, t) ? 1.0 / G : 0.0) - F;
}
