// Information of the genotype likelihood in the log-odds against the
// reference, for many haplotypes.
//
// In the full frequency vector f (all nhap haplotypes, unconstrained), person
// i's gradient g_i = grad P_i / P_i names only the haplotypes of the person's
// pairs, so the sums C = sum w_i hess P_i / P_i and B = sum w_i g_i g_i' are
// accumulated from those few entries.  The log-odds enter through
// df_a/dt_l = f_a ([a = l] - f_l): the second derivative in t is
// J'(C - B)J plus the sum of G_a = sum w_i g_ia times the second derivatives
// of f_a, and the outer product of the person scores is J'BJ.
#include <cmath>

#include "entries/genotype_entries.h"
#include "genotype/genotype.h"
#include "genotype/person_probability.h"
#include "toolkit/call_storage.h"

namespace {

// Hf = A f and f'Af for a symmetric nhap x nhap A.
double quadratic_terms(const double* A, const double* f, int nhap, double* Af) {
    double fAf = 0.0;
    for (int a = 0; a < nhap; ++a) {
        double s = 0.0;
        for (int b = 0; b < nhap; ++b) s += A[a + static_cast<std::size_t>(nhap) * b] * f[b];
        Af[a] = s;
        fAf += f[a] * s;
    }
    return fAf;
}

// out(l, m) = f_l f_m [A_lm - Af_l - Af_m + f'Af] for l, m < K: J'AJ.
void through_jacobian(const double* A, const double* f, int nhap, double* Af, double* out) {
    const int K = nhap - 1;
    const double fAf = quadratic_terms(A, f, nhap, Af);
    for (int m = 0; m < K; ++m)
        for (int l = 0; l < K; ++l)
            out[l + static_cast<std::size_t>(K) * m] =
                f[l] * f[m] *
                (A[l + static_cast<std::size_t>(nhap) * m] - Af[l] - Af[m] + fAf);
}

}  // namespace

void genoInfoHp(int* pairs, int* npairs, int* nhap_, int* npersons, double* weight,
                double* inbreed, double* freq, int* wantscores, double* loglik,
                double* score, double* info, double* opg, double* personscore) {
    check_pair_list(pairs, npairs, *npersons, *nhap_);
    guarded_call([&] {
        const int nhap = *nhap_, K = nhap - 1, n = *npersons;
        const std::size_t nn = static_cast<std::size_t>(nhap) * nhap;
        const double* f = freq;
        double* C = scratch<double>(nn);
        double* B = scratch<double>(nn);
        double* G = scratch<double>(nhap);
        double* g = scratch<double>(nhap);
        int* touched = scratch<int>(nhap);
        int* seen = scratch<int>(nhap);  // 1 + the last person touching it

        const int* pp = pairs;
        double ll = 0.0;
        for (int i = 0; i < n; ++i) {
            const PersonStart person =
                start_person(i, pp, npairs, f, inbreed, weight, g, seen, touched, ll);
            const int pair_count = person.pair_count, m = person.touched_count;
            const double P = person.P, curv = person.curv, w = weight[i];
            for (int j = 0; j < pair_count; ++j) {
                const int a = pp[2 * j], b = pp[2 * j + 1];
                if (a == b) {
                    C[a + static_cast<std::size_t>(nhap) * a] += 2.0 * curv;
                } else {
                    C[a + static_cast<std::size_t>(nhap) * b] += curv;
                    C[b + static_cast<std::size_t>(nhap) * a] += curv;
                }
            }
            double sigma = 0.0;
            for (int r = 0; r < m; ++r) {
                const int h = touched[r];
                g[h] /= P;
                G[h] += w * g[h];
                sigma += f[h] * g[h];
            }
            for (int r = 0; r < m; ++r)
                for (int s = 0; s < m; ++s)
                    B[touched[r] + static_cast<std::size_t>(nhap) * touched[s]] +=
                        w * g[touched[r]] * g[touched[s]];
            if (*wantscores) {
                // s_il = f_l (g_il - sigma_i); g_il is zero off the touched set.
                for (int l = 0; l < K; ++l)
                    personscore[i + static_cast<std::size_t>(n) * l] = -f[l] * sigma;
                for (int r = 0; r < m; ++r)
                    if (touched[r] < K)
                        personscore[i + static_cast<std::size_t>(n) * touched[r]] +=
                            f[touched[r]] * g[touched[r]];
            }
            pp += 2 * pair_count;
        }
        *loglik = ll;

        double sigma = 0.0;
        for (int a = 0; a < nhap; ++a) sigma += G[a] * f[a];
        for (int l = 0; l < K; ++l) score[l] = f[l] * (G[l] - sigma);

        double* Af = scratch<double>(nhap);
        through_jacobian(B, f, nhap, Af, opg);
        for (std::size_t k = 0; k < nn; ++k) C[k] -= B[k];
        through_jacobian(C, f, nhap, Af, info);
        // Minus (J'(C - B)J + the frequencies' own curvature terms).
        for (int m = 0; m < K; ++m)
            for (int l = 0; l < K; ++l) {
                double& v = info[l + static_cast<std::size_t>(K) * m];
                v += -G[l] * f[l] * f[m] - G[m] * f[m] * f[l] + 2.0 * sigma * f[l] * f[m];
                if (l == m) v += G[l] * f[l] - sigma * f[l];
                v = -v;
            }
        call_free(Af);
        call_free(C);
        call_free(B);
        call_free(G);
        call_free(g);
        call_free(touched);
        call_free(seen);
    });
}
