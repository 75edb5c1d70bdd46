// Maximum-likelihood haplotype frequencies on a log-odds design t = X gamma:
// damped (Levenberg-Marquardt) or Newton-Raphson steps on the genotype
// likelihood, then per-person influence terms V X' s_i and their sandwich.
#include <cmath>

#include "entries/genotype_entries.h"
#include "genotype/genotype.h"
#include "genotype/genotype_terms.h"
#include "genotype/pair_prior.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"

namespace {

// The fit's working records; file-local, like every type of one source.
struct FrequencyFit {
    int n, nlogodds, q;
    matrix *X, *I, *II, *V, *M, *XtS, *B, *R;
    vector *t, *U, *delta, *gamma, *e;
    vector** person;  // per-person scores in t
    vector score_t;   // score in t, runtime scratch
    matrix S_t;       // its second derivative, runtime scratch
};

// Genotype score (and at level 3 second derivative) in t at `logodds`.
void genotype_terms(FrequencyFit& w, int* pairs, int* npairs, int* nhap, int level,
                    int* npersons, double* logodds, double* inbreed) {
    for (int k = 0; k < w.nlogodds; ++k) w.score_t.entries[k] = 0.0;
    for (int k = 0; k < w.nlogodds * w.nlogodds; ++k) w.S_t.entries[k] = 0.0;
    double loglik = 0.0;
    genoLogLikeHp(pairs, npairs, nhap, &level, npersons, logodds, inbreed, &loglik,
                  w.score_t.entries, w.person, w.S_t.entries);
}

double abs_sum(vector* v) {
    double s = 0.0;
    for (int j = 0; j < v->length; ++j) s += std::fabs(v->entries[j]);
    return s;
}

double abs_max(vector* v) {
    double m = 0.0;
    for (int j = 0; j < v->length; ++j) m = std::fmax(m, std::fabs(v->entries[j]));
    return m;
}

void print_iteration(FrequencyFit& w, int it) {
    Rprintf("====================Iteration %d ==================== \n", it);
    Rprintf("Estimate beta \n");
    print_vec(w.gamma);
    Rprintf("Score D l\n");
    print_vec(w.U);
    Rprintf("Information D^2 l\n");
    print_mat(w.V);
    Rprintf("simple D2 l\n");
    print_mat(w.I);
    Rprintf("delta \n");
    print_vec(w.delta);
}

void copy_out(matrix* A, double* out) {
    for (int k = 0; k < A->nrow * A->ncol; ++k) out[k] = A->entries[k];
}

// The fit of both entries; report and report_values are null for
// genoMLEdes.
void fit_frequencies(QV_PARAMS(GENO_MLE_DES_EXT_TABLE)) {
    (void)unused;
    check_pair_list(pairs, npairs, *npersons, *nhap);
    guarded_call([&] {
        if (report) begin_fit_report(report, report_values);
        FrequencyFit w;
        w.n = *npersons;
        w.nlogodds = *nhap - 1;
        w.q = *ng;
        const int nlogodds = w.nlogodds, q = w.q, n = w.n;
        w.X = new_matrix(nlogodds, q);
        w.B = new_matrix(nlogodds, q);
        w.I = new_matrix(q, q);
        w.II = new_matrix(q, q);
        w.V = new_matrix(q, q);
        w.M = new_matrix(q, q);
        w.R = new_matrix(q, q);
        w.XtS = new_matrix(q, nlogodds);
        w.t = new_vector(nlogodds);
        w.U = new_vector(q);
        w.delta = new_vector(q);
        w.gamma = new_vector(q);
        w.e = new_vector(q);
        w.person = person_records(n, nlogodds);
        w.score_t = vector{nlogodds, scratch<double>(nlogodds)};
        w.S_t = matrix{nlogodds, nlogodds, scratch<double>(static_cast<std::size_t>(nlogodds) * nlogodds)};
        for (int k = 0; k < nlogodds * q; ++k) w.X->entries[k] = freqdesign[k];
        for (int j = 0; j < q; ++j) w.gamma->entries[j] = gamma[j];

        // Start above the 2.05 below, so a damped first step stays damped.
        double sumscore = 10.0;
        for (int it = 0; it < *maxiter; ++it) {
            R_CheckUserInterrupt();
            R_CheckUserInterrupt();
            Mv(w.X, w.gamma, w.t);
            for (int k = 0; k < nlogodds; ++k) logodds[k] = w.t->entries[k];
            freq_from_logodds(logodds, *nhap, freq);
            genotype_terms(w, pairs, npairs, nhap, 3, npersons, logodds, inbreed);

            // U = X' s_t and I = X' (-S_t) X.
            vM(w.X, &w.score_t, w.U);
            for (int k = 0; k < nlogodds * nlogodds; ++k) w.S_t.entries[k] = -w.S_t.entries[k];
            MtA(w.X, &w.S_t, w.XtS);
            MxA(w.XtS, w.X, w.I);

            report_where(it == *maxiter - 1 ? stage_final : stage_step, it, -1, NAN);
            if (*lambda > 0) {
                if (*trace >= 1)
                    Rprintf("Levenberg-Marquardt steps, sumscore %d %lf \n", it, sumscore);
                MxA(w.I, w.I, w.II);
                for (int j = 0; j < q; ++j) ME(w.II, j, j) += *lambda;
                invert(w.II, w.V);
                MxA(w.V, w.I, w.M);
            } else {
                if (*trace >= 1)
                    Rprintf(" Newton-Raphson steps, sumscore %d %lf \n", it, sumscore);
                invert(w.I, w.V);
                mat_copy(w.V, w.M);
            }
            Mv(w.M, w.U, w.delta);
            scl_vec_mult(*stepsize, w.delta, w.delta);
            if (*trace >= 1) Rprintf(" maximum delta value  %d %lf \n", it, abs_max(w.delta));

            // The previous iteration's score sum decides when damping ends: at
            // about 2 (in log-likelihood units, summed over the parameters)
            // the fit is close enough for undamped steps, which converge
            // fastest there.
            if (sumscore < 2.05) *lambda = *lambdanext;
            if (*trace >= 2) print_iteration(w, it);
            vec_add(w.gamma, w.delta, w.gamma);

            sumscore = abs_sum(w.U);
            // Converged at an absolute score sum below 1e-9, where a further
            // step would change no reported digit of gamma; after convergence
            // exactly one more iteration runs.
            const bool converged = sumscore < 1e-9 || q == 0;
            report_criterion(it, sumscore, 1e-9, converged);
            if (converged) it = (it > *maxiter - 2) ? it : *maxiter - 2;
        }

        // Influence terms at the log-odds of the last iteration: e_i = V X' s_i.
        genotype_terms(w, pairs, npairs, nhap, 2, npersons, logodds, inbreed);
        MxA(w.X, w.V, w.B);
        for (int i = 0; i < n; ++i) {
            vM(w.B, w.person[i], w.e);
            for (int j = 0; j < q; ++j) {
                iidgamma[i + static_cast<std::size_t>(n) * j] = w.e->entries[j];
                for (int k = 0; k < q; ++k) ME(w.R, k, j) += w.e->entries[k] * w.e->entries[j];
            }
        }

        for (int j = 0; j < q; ++j) scoreout[j] = w.U->entries[j];
        for (int j = 0; j < q; ++j) gamma[j] = w.gamma->entries[j];
        copy_out(w.V, infinv);
        copy_out(w.R, robvar);
        finish_fit_report();
        // The call's ledger releases the working records.
    });
}

}  // namespace

void genoMLEdes(QV_PARAMS(GENO_MLE_DES_TABLE)) {
    fit_frequencies(QV_NAMES(GENO_MLE_DES_TABLE), nullptr, nullptr);
}

void genoMLEdesExt(QV_PARAMS(GENO_MLE_DES_EXT_TABLE)) {
    fit_frequencies(QV_NAMES(GENO_MLE_DES_EXT_TABLE));
}
