// Information of the genotype likelihood in parameters gamma of the
// log-odds t = offset + D gamma, for a design D whose rows hold at most one
// 1 (each haplotype in one group, or fixed): the identity, rare haplotypes
// pooled in one parameter, and the like.  Nothing of size nhap x nhap is
// formed, so thousands of haplotypes cost only q x q for q groups.
//
// With D_a the row of haplotype a (the reference's is zero) and F_j the total
// frequency of group j, df_a/dgamma = f_a (D_a - F) =: M_a.  Person i's
// gradient g_i = grad P_i / P_i in the unconstrained frequencies names only
// the haplotypes of its pairs, so its score is s_i = M'g_i = h_i - sigma_i F
// with h_ij = sum over its haplotypes a of group j of f_a g_ia and
// sigma_i = sum_a f_a g_ia.  The second derivative is
//   M'CM - sum w_i s_i s_i' + sum_a G_a d2 f_a / dgamma dgamma',
// C = sum w_i hess P_i / P_i, G = sum w_i g_i; writing C's part through the
// group sums Q_jk = sum over pairs of C_ab f_a f_b (a in j, b in k),
// kappa = D'(f * Cf) and tau = f'Cf, M'CM = Q - kappa F' - F kappa' + tau F F',
// and with Gt_j = sum over a in j of G_a f_a, sigma = sum_a G_a f_a, the
// frequencies' own curvature gives diag(Gt - sigma F) - Gt F' - F Gt' +
// 2 sigma F F'.
#include <cmath>

#include "entries/genotype_entries.h"
#include "genotype/genotype.h"
#include "genotype/person_probability.h"
#include "toolkit/call_storage.h"

namespace {

// A += x y' + y x' (x, y vectors of q) plus c x x'.
void add_rank_terms(double* A, const double* x, const double* y, double c, const double* xx,
                    int q) {
    for (int k = 0; k < q; ++k)
        for (int j = 0; j < q; ++j)
            A[j + static_cast<std::size_t>(q) * k] += x[j] * y[k] + y[j] * x[k] + c * xx[j] * xx[k];
}

}  // namespace

void genoInfoGrouped(int* pairs, int* npairs, int* nhap_, int* npersons, double* weight,
                     double* inbreed, double* freq, int* column, int* ncolumns,
                     int* wantscores, double* loglik, double* score, double* info,
                     double* opg, double* personscore) {
    check_pair_list(pairs, npairs, *npersons, *nhap_);
    const int nhap = *nhap_, q = *ncolumns, n = *npersons;
    for (int a = 0; a < nhap; ++a)
        if (column[a] < -1 || column[a] >= q || (a == nhap - 1 && column[a] != -1))
            Rf_error("genoInfoGrouped: haplotype %d has group %d; groups are -1 (fixed) .. %d, and the reference (the last haplotype) is fixed",
                     a, column[a], q - 1);
    guarded_call([&] {
        const std::size_t qq = static_cast<std::size_t>(q) * q;
        const double* f = freq;
        double* Q = scratch<double>(qq);
        double* HH = scratch<double>(qq);
        double* F = scratch<double>(q);
        double* h = scratch<double>(q);
        double* Hsigma = scratch<double>(q);
        double* Gt = scratch<double>(q);
        double* kappa = scratch<double>(q);
        double* G = scratch<double>(nhap);
        double* Cf = scratch<double>(nhap);
        double* g = scratch<double>(nhap);
        int* touched = scratch<int>(nhap);
        int* seen = scratch<int>(nhap);  // 1 + the last person touching it
        int* cols = scratch<int>(q);
        int* colseen = scratch<int>(q);
        for (int a = 0; a < nhap; ++a)
            if (column[a] >= 0) F[column[a]] += f[a];

        const int* pp = pairs;
        double ll = 0.0, sumsigma2 = 0.0;
        for (int i = 0; i < n; ++i) {
            const PersonStart person =
                start_person(i, pp, npairs, f, inbreed, weight, g, seen, touched, ll);
            const int pair_count = person.pair_count, m = person.touched_count;
            const double P = person.P, curv = person.curv, w = weight[i];
            for (int j = 0; j < pair_count; ++j) {
                const int a = pp[2 * j], b = pp[2 * j + 1];
                const int ca = column[a], cb = column[b];
                if (a == b) {
                    Cf[a] += 2.0 * curv * f[a];
                    if (ca >= 0) Q[ca + static_cast<std::size_t>(q) * ca] += 2.0 * curv * f[a] * f[a];
                } else {
                    Cf[a] += curv * f[b];
                    Cf[b] += curv * f[a];
                    if (ca >= 0 && cb >= 0) {
                        Q[ca + static_cast<std::size_t>(q) * cb] += curv * f[a] * f[b];
                        Q[cb + static_cast<std::size_t>(q) * ca] += curv * f[a] * f[b];
                    }
                }
            }
            double sigma = 0.0;
            int mc = 0;
            for (int r = 0; r < m; ++r) {
                const int x = touched[r];
                g[x] /= P;
                G[x] += w * g[x];
                sigma += f[x] * g[x];
                const int cx = column[x];
                if (cx < 0) continue;
                if (colseen[cx] != i + 1) {
                    colseen[cx] = i + 1;
                    h[cx] = 0.0;
                    cols[mc++] = cx;
                }
                h[cx] += f[x] * g[x];
            }
            for (int r = 0; r < mc; ++r) {
                const int j = cols[r];
                Hsigma[j] += w * sigma * h[j];
                for (int s = 0; s < mc; ++s)
                    HH[j + static_cast<std::size_t>(q) * cols[s]] += w * h[j] * h[cols[s]];
            }
            sumsigma2 += w * sigma * sigma;
            if (*wantscores) {
                for (int j = 0; j < q; ++j)
                    personscore[i + static_cast<std::size_t>(n) * j] = -sigma * F[j];
                for (int r = 0; r < mc; ++r)
                    personscore[i + static_cast<std::size_t>(n) * cols[r]] += h[cols[r]];
            }
            pp += 2 * pair_count;
        }
        *loglik = ll;

        double sigma = 0.0, tau = 0.0;
        for (int a = 0; a < nhap; ++a) {
            sigma += G[a] * f[a];
            tau += f[a] * Cf[a];
            if (column[a] >= 0) {
                Gt[column[a]] += G[a] * f[a];
                kappa[column[a]] += f[a] * Cf[a];
            }
        }
        for (int j = 0; j < q; ++j) score[j] = Gt[j] - sigma * F[j];

        // opg = HH - Hsigma F' - F Hsigma' + sumsigma2 F F'
        for (std::size_t k = 0; k < qq; ++k) opg[k] = HH[k];
        for (int j = 0; j < q; ++j) Hsigma[j] = -Hsigma[j];
        add_rank_terms(opg, Hsigma, F, sumsigma2, F, q);
        // info = -(M'CM - opg + curvature of the frequencies)
        for (int j = 0; j < q; ++j) {
            kappa[j] = -kappa[j] - Gt[j];
        }
        for (std::size_t k = 0; k < qq; ++k) info[k] = Q[k] - opg[k];
        add_rank_terms(info, kappa, F, tau + 2.0 * sigma, F, q);
        for (int j = 0; j < q; ++j) {
            double& d = info[j + static_cast<std::size_t>(q) * j];
            d += score[j];  // the diagonal Gt_j - sigma F_j
        }
        for (std::size_t k = 0; k < qq; ++k) info[k] = -info[k];
    });
}
