// The general persons' gamma-gamma information gathered over a pass,
// sum_i G_i' Q_i G_i (see simple_fit.h), in one of two equal forms.
//
// Dense: G_i's rows are the gradients g_r of the person's rows, ng values
// each, so a person costs rows x ng x (rows + ng).
//
// Sparse: a row's gradient is g_r = F' b_r with b_r = alpha_r f + sum_j
// weight_rj e_{at_rj} (f the non-reference frequencies, at most two unit
// vectors; genotype/pair_prior.h).  So G_i = B_i F with B_i = alpha_i f' +
// H_i, H_i holding at most two entries per row, and
//   sum_i B_i' Q_i B_i = M + c f f' + f v1' + v2 f',
// M = sum H_i' Q_i H_i, c = sum alpha_i' Q_i alpha_i, v1 = sum H_i' Q_i'
// alpha_i, v2 = sum H_i' Q_i alpha_i: a person costs a few rows^2, and
// the nlogodds x nlogodds sum is carried to gamma once, F' (..) F (nothing to do when F is
// the identity, one frequency parameter per haplotype).  The cheaper form by
// count of operations is taken.
#include <algorithm>
#include <cstddef>

#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// X (ng x ng) += sum_i G_i' Q_i G_i from the rows' dense gradients.
void dense_gamma_information(SimpleFit& f, double* X) {
    const int ng = f.size.ng;
    // Column j of X += G_i' (Q_i G_i[, j]) for every person in turn, with
    // G_i's row t at G[k + ng t]: the columns are independent tasks, and
    // each sums over the persons in order.
    parallel_for(ng, 1, f.threaded, [&](int j) {
        double* QGj = thread_work(f, thread_slot());
        double* Xj = X + static_cast<std::size_t>(ng) * j;
        for (int q = 0; q < f.design.ngen; ++q) {
            const int i = f.design.gen[q], r0 = f.design.firstrow[i], nr = f.design.nrows[i];
            const double* Q = f.pass.rowQ + f.pass.qfirst[i];
            const double* G = f.design.grad + static_cast<std::size_t>(r0) * ng;
            for (int t = 0; t < nr; ++t) {
                double sum = 0.0;
                for (int u = 0; u < nr; ++u) sum += Q[t + nr * u] * G[j + ng * u];
                QGj[t] = sum;
            }
            for (int l = 0; l < ng; ++l) {
                double sum = Xj[l];
                for (int t = 0; t < nr; ++t) sum += G[l + ng * t] * QGj[t];
                Xj[l] = sum;
            }
        }
    });
}

// X (ng x ng) += the same sum from the rows' gradients in parts.
void sparse_gamma_information(SimpleFit& f, bool identity, double* X) {
    const int nlogodds = f.size.nlogodds, ng = f.size.ng;
    const double* freq = f.a->freq;
    double* M = identity ? X : scratch<double>(static_cast<std::size_t>(nlogodds) * nlogodds);
    double* v1 = scratch<double>(nlogodds);
    double* v2 = scratch<double>(nlogodds);
    double c = 0.0;
    for (int q = 0; q < f.design.ngen; ++q) {
        const int i = f.design.gen[q], r0 = f.design.firstrow[i], nr = f.design.nrows[i];
        const double* Q = f.pass.rowQ + f.pass.qfirst[i];
        const double* alpha = f.design.rowalpha + r0;
        for (int t = 0; t < nr; ++t) {
            const int* at_t = f.design.rowat + 2 * static_cast<std::size_t>(r0 + t);
            const double* w_t = f.design.rowweight + 2 * static_cast<std::size_t>(r0 + t);
            double Qalpha = 0.0, Qtalpha = 0.0;   // (Q alpha)_t, (Q' alpha)_t
            for (int u = 0; u < nr; ++u) {
                const double Qtu = Q[t + nr * u];
                Qalpha += Qtu * alpha[u];
                Qtalpha += Q[u + nr * t] * alpha[u];
                const int* at_u = f.design.rowat + 2 * static_cast<std::size_t>(r0 + u);
                const double* w_u = f.design.rowweight + 2 * static_cast<std::size_t>(r0 + u);
                for (int j = 0; j < f.design.rowterms[r0 + t]; ++j)
                    for (int k = 0; k < f.design.rowterms[r0 + u]; ++k)
                        M[at_t[j] + static_cast<std::size_t>(nlogodds) * at_u[k]] += w_t[j] * Qtu * w_u[k];
            }
            c += alpha[t] * Qalpha;
            for (int j = 0; j < f.design.rowterms[r0 + t]; ++j) {
                v1[at_t[j]] += w_t[j] * Qtalpha;
                v2[at_t[j]] += w_t[j] * Qalpha;
            }
        }
    }
    for (int b = 0; b < nlogodds; ++b)
        for (int a = 0; a < nlogodds; ++a)
            M[a + static_cast<std::size_t>(nlogodds) * b] +=
                c * freq[a] * freq[b] + freq[a] * v1[b] + v2[a] * freq[b];
    if (!identity) {
        // X += F' M F
        matrix Mk = view(M, nlogodds, nlogodds), MF = *new_matrix(nlogodds, ng), FtMF = *new_matrix(ng, ng);
        MxA(&Mk, &f.F, &MF);
        MtA(&f.F, &MF, &FtMF);
        for (std::size_t e = 0; e < static_cast<std::size_t>(ng) * ng; ++e) X[e] += FtMF.entries[e];
        call_free(FtMF.entries);
        call_free(MF.entries);
        call_free(M);
    }
    call_free(v2);
    call_free(v1);
}

}  // namespace

bool is_identity_design(const matrix& F) {
    if (F.nrow != F.ncol) return false;
    for (int k = 0; k < F.ncol; ++k)
        for (int m = 0; m < F.nrow; ++m)
            if (F.entries[m + static_cast<std::size_t>(F.nrow) * k] != (m == k ? 1.0 : 0.0))
                return false;
    return true;
}

// The gamma-gamma information into the survival part of I; nothing when the
// pass added it grid time by grid time.
void add_deferred_gamma_information(SimpleFit& f) {
    if (!f.size.hapsurv || f.dense_gamma || f.size.ng == 0) return;
    const int ng = f.size.ng, nb = f.size.nb, nlogodds = f.size.nlogodds;
    const bool identity = f.design.identity_design;
    double dense_units = 0.0, sparse_units = 0.0;
    for (int q = 0; q < f.design.ngen; ++q) {
        const double nr = f.design.nrows[f.design.gen[q]];
        dense_units += nr * ng * (nr + ng);
        sparse_units += 4.0 * nr * nr;
    }
    sparse_units += identity ? static_cast<double>(nlogodds) * nlogodds
                             : static_cast<double>(nlogodds) * ng * (nlogodds + ng);
    double* X = scratch<double>(static_cast<std::size_t>(ng) * ng);
    // (with one parameter per haplotype the rows' dense gradients are not
    // formed: refresh_row_priors)
    const bool sparse = identity || sparse_units < dense_units;
    if (sparse) sparse_gamma_information(f, identity, X);
    else dense_gamma_information(f, X);
    meter_tick(sparse ? sparse_units : dense_units);
    for (int k = 0; k < ng; ++k)
        for (int m = 0; m < ng; ++m) ME(&f.pass.Isurv, nb + m, nb + k) += X[m + ng * k];
    call_free(X);
}
