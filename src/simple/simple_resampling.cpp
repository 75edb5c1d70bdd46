// Supremum tests of A(t) and the score process, observed and under Gaussian
// multipliers of the persons' iid terms.
#include <cmath>
#include <cstring>

#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"

namespace {

// Running maxima: a not-a-number candidate never replaces the maximum.
inline void raise_to(double& maximum, double candidate) {
    if (candidate > maximum) maximum = candidate;
}

}  // namespace

void resampling_tests(SimpleFit& f) {
    const SimpleArgs& a = *f.a;
    const int T = f.T, n = f.n, px = f.px, pz = f.pz, np = f.np, nsim = *a.nsim, trim = *a.trim;
    const double t0 = a.times[0], tau = a.times[T - 1];
    auto V = [&](int l, int c) { return a.estvar2[l + T * (c + 1)]; };
    auto w = [&](int l) { return (a.times[l] - t0) / (tau - t0); };
    const bool inside = trim > 0;
    GetRNGstate();
    for (int l = 1; l < T; ++l) {
        for (int c = 0; c < px; ++c) {
            const double A = a.est[l + T * (c + 1)], Atau = a.est[(T - 1) + T * (c + 1)];
            raise_to(a.obsstat[c], std::fabs(A) / std::sqrt(V(l, c)));
            raise_to(a.obsstat[px + c], std::fabs(A - w(l) * Atau));
        }
        if (f.bothfixed) continue;
        const bool kept = !inside || (trim < l && l < T - trim);
        for (int k = 0; k < np; ++k) {
            double x = f.scorecum[static_cast<std::size_t>(l) * np + k];
            if (inside) x = kept ? x / std::sqrt(f.Svar[static_cast<std::size_t>(l) * np + k]) : 0.0;
            a.scoreproc[l + T * (k + 1)] = x;
        }
    }
    if (nsim > 1) {
        double* g = scratch<double>(n > 0 ? n : 1);
        double* Astar = scratch<double>(static_cast<std::size_t>(T) * px + 1);
        double* Sstar = scratch<double>(static_cast<std::size_t>(T) * pz + 1);
        for (int r = 1; r < nsim; ++r) {
            for (int i = 0; i < n; ++i) g[i] = norm_rand();
            std::memset(Astar, 0, sizeof(double) * T * px);
            std::memset(Sstar, 0, sizeof(double) * T * pz);
            for (int i = 0; i < n; ++i) {
                const std::size_t row = static_cast<std::size_t>(i) * T;
                const double* ai = f.aiidfull + row * px;
                for (std::size_t q = 0; q < static_cast<std::size_t>(T) * px; ++q) Astar[q] += g[i] * ai[q];
                if (!f.betaest) continue;
                const double* si = f.sbeta + row * pz;
                for (std::size_t q = 0; q < static_cast<std::size_t>(T) * pz; ++q) Sstar[q] += g[i] * si[q];
            }
            for (int m = 1; m < T; ++m) {
                for (int c = 0; c < px; ++c) {
                    const double A = Astar[static_cast<std::size_t>(m) * px + c];
                    const double Atau = Astar[static_cast<std::size_t>(T - 1) * px + c];
                    raise_to(a.simstat[r + nsim * (px + c)], std::fabs(A - w(m) * Atau));
                    raise_to(a.simstat[r + nsim * c], std::fabs(A) / std::sqrt(V(m, c)));
                }
                if (!f.betaest) continue;
                const double* x = Sstar + static_cast<std::size_t>(m) * pz;
                if (!inside) {
                    for (int k = 0; k < pz; ++k) {
                        raise_to(a.simscorestat[r + nsim * k], std::fabs(x[k]));
                        if (r <= 49) a.simscoreproc[m + T * (k + pz * (r - 1))] = x[k];
                    }
                } else if (trim < m && m < T - trim) {
                    for (int k = 0; k < pz; ++k) {
                        const double sd = std::sqrt(f.Svar[static_cast<std::size_t>(m) * np + k]);
                        raise_to(a.simscorestat[r + nsim * k], std::fabs(x[k]) / sd);
                        if (r <= 49) a.simscoreproc[m + T * (k + pz * (r - 1))] = x[k] / sd;
                    }
                }
            }
        }
        call_free(g);
        call_free(Astar);
        call_free(Sstar);
    }
    PutRNGstate();
}
