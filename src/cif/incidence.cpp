#include "cif/incidence.h"

#include <cmath>

double person_incidence(const PairRows& rows, int person, const Predictor& pred, matrix* D,
                        matrix* DG, matrix* dFq) {
    const matrix* x = rows.xdes;
    const matrix* z = rows.zdes;
    const int px = x->ncol;
    const int pz = DG ? DG->ncol : 0;
    for (int j = 0; j < px; ++j) ME(D, person, j) = 0.0;
    for (int l = 0; l < pz; ++l) ME(DG, person, l) = 0.0;
    if (dFq)
        for (int l = 0; l < dFq->ncol; ++l) ME(dFq, person, l) = 0.0;
    double F = 0.0;
    for (int r = rows.first[person]; r < rows.first[person + 1]; ++r) {
        double eta = 0.0;
        for (int j = 0; j < px; ++j) eta += x->entries[r + x->nrow * j] * pred.A[j];
        double W = 0.0;
        for (int l = 0; l < pz; ++l)
            W += pred.gamma[l] * z->entries[r + z->nrow * l] * pred.tfac[l];
        // Fr and its derivative in the linear predictor, dFr = slope * design.
        double Fr = 0.0, slope = 0.0;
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
        if (dFq)
            for (int l = 0; l < dFq->ncol; ++l) ME(dFq, person, l) += ME(rows.domega, r, l) * Fr;
    }
    return F;
}

// The weight 1/G of an observed failure is capped at 1000 (G floored at 0.001):
// late in follow-up, where nearly everyone is censored, G comes close to 0, and
// one failure weighted without a cap would decide beta(t) alone.
double cif_residual(const CifData& d, int person, double t, double F) {
    const double G = d.Gcens[person] < 0.001 ? 0.001 : d.Gcens[person];
    return (cause_by(d, person, t) ? 1.0 / G : 0.0) - F;
}
