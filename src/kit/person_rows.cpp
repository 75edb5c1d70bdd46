// A person's row weights, sums and summaries at a grid time (see
// person_rows.h).
#include "kit/person_rows.h"

#include <cmath>
#include <cstddef>

namespace {

void clear(double* p, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) p[k] = 0.0;
}

}  // namespace

RowWeight row_weight(const double* x, int px, const double* A, double e, double prior) {
    double c = 0.0;
    for (int l = 0; l < px; ++l) c += x[l] * A[l];
    // The additive increments of A are not constrained, so x'A can dip
    // below zero; a negative cumulative hazard would give a survival above
    // one and a weight above the prior.  Clamped at zero, S stays in (0, 1].
    const double q = -(c > 0.0 ? c : 0.0) * e;
    const double S = std::exp(q);
    const double w = prior * S;
    return RowWeight{e, q, S, w, w * e};
}

void clear_row_sums(PersonRowSums& sums, const RowShape& shape, bool derivatives) {
    const std::size_t px = shape.px, np = shape.np;
    sums.W = sums.E = 0.0;
    clear(sums.N, px);
    clear(sums.dW, np);
    clear(sums.dE, np);
    if (!derivatives) return;
    clear(sums.dN, np * px);
    clear(sums.dWA, px);
    clear(sums.dNA, px * px);
}

void add_row(PersonRowSums& sums, const RowShape& shape, const RowWeight& rw, const double* x,
             const double* z, bool derivatives) {
    const int px = shape.px, pz = shape.pz;
    const double e = rw.e, w = rw.w, we = rw.we;
    // dw/d(z'beta) = q w and d(w e)/d(z'beta) = e q w + w e
    const double a = rw.q * w;
    const double b = e * a + w * e;
    for (int l = 0; l < px; ++l) sums.N[l] += we * x[l];
    if (shape.beta)
        for (int k = 0; k < pz; ++k) {
            sums.dE[k] += b * z[k];
            sums.dW[k] += a * z[k];
            if (derivatives)
                for (int l = 0; l < px; ++l) sums.dN[l + px * k] += (z[k] * b) * x[l];
        }
    if (derivatives) {
        // dw/dA_l = -e w x_l
        const double fa = -e * w;
        for (int l = 0; l < px; ++l) {
            for (int m = 0; m < px; ++m) sums.dNA[m + px * l] += (x[l] * e * fa) * x[m];
            sums.dWA[l] += fa * x[l];
        }
    }
    sums.E += we;
    sums.W += w;
}

void add_row_gamma(PersonRowSums& sums, const RowShape& shape, const RowWeight& rw,
                   double factor, const double* g, int ng, const double* x, bool derivatives) {
    const int px = shape.px;
    const double wg = factor * rw.S, weg = wg * rw.e;
    for (int m = 0; m < ng; ++m) {
        const int k = shape.off + m;
        sums.dE[k] += weg * g[m];
        sums.dW[k] += wg * g[m];
        if (derivatives)
            for (int l = 0; l < px; ++l) sums.dN[l + px * k] += (g[m] * weg) * x[l];
    }
}

void person_summaries(const PersonRowSums& sums, const RowShape& shape, PersonSummaries& out) {
    const int px = shape.px, np = shape.np;
    const double W = sums.W, E = sums.E;
    out.rho = W / E;
    for (int l = 0; l < px; ++l) {
        out.Xbar[l] = sums.N[l] / W;
        out.Xtil[l] = out.rho * out.Xbar[l];
    }
    for (int k = 0; k < np; ++k) out.Zstar[k] = sums.dE[k] / E - sums.dW[k] / W;
    if (out.drho)
        for (int k = 0; k < np; ++k) out.drho[k] = (sums.dW[k] * E - sums.dE[k] * W) / (E * E);
    if (out.DX)
        for (int k = 0; k < np; ++k)
            for (int l = 0; l < px; ++l)
                out.DX[l + px * k] = sums.dN[l + px * k] / W - (sums.dW[k] / W) * out.Xbar[l];
    if (out.DA)
        for (int m = 0; m < px; ++m)
            for (int l = 0; l < px; ++l)
                out.DA[l + px * m] = sums.dNA[l + px * m] / W - (sums.dWA[m] / W) * out.Xbar[l];
}
