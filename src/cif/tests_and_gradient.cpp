// Resampling tests of time-constant effects, and the gradient of a pair's
// prior in the haplotype parameters.
#include <algorithm>
#include <cmath>

#include "entries/cif_entries.h"
#include "genotype/pair_prior.h"
#include "kit/resampling_blocks.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

// Multipliers drawn ahead for a block of replicates: at most this many
// doubles (16 MB).
constexpr std::size_t replicate_draws_budget = std::size_t(1) << 21;

void raise(double& held, double candidate) {
    if (candidate > held) held = candidate;
}

struct TestInput {
    const double* times;
    int T;
    int px;
    const double* V;         // T x px variances of the estimates
    const double* diffvar;   // T x px variances of the test process
    int trim;
    int testtype;
};

// Where one process's statistics go: coefficient j's significance, supremum
// and integrated statistics at element j*stride of the three arrays, its test
// process at process[k + T*j].
struct Sink {
    double* signif;
    double* sup;
    double* integrated;
    long stride;
    double* process;  // null: not stored
    bool standardise_integral;
};

// For B (T x px column-major) and constant effects b: sup_k |B|/sqrt(V); the
// test process d = B(t_k) - b t_k (testtype 1) or B(t_k) - b, standardised by
// the process variance inside the trimmed range when trim > 1; its supremum;
// and the integral of d^2 over the trimmed range (trim < k < T - trim).  The
// first grid time never enters.
void statistics(const TestInput& in, const double* B, const double* b, const Sink& out) {
    const int T = in.T;
    for (int j = 0; j < in.px; ++j)
        for (int k = 1; k < T; ++k) {
            const long kj = k + static_cast<long>(T) * j;
            raise(out.signif[j * out.stride], std::fabs(B[kj]) / std::sqrt(in.V[kj]));
            const double d = in.testtype == 1 ? B[kj] - b[j] * in.times[k] : B[kj] - b[j];
            const bool inside = in.trim < k && k < T - in.trim;
            double u = d;
            if (in.trim > 1) u = inside ? d / std::sqrt(in.diffvar[kj]) : 0.0;
            if (out.process) out.process[kj] = u;
            raise(out.sup[j * out.stride], std::fabs(u));
            if (inside) {
                double dd = d * d * (in.times[k] - in.times[k - 1]);
                if (out.standardise_integral && in.trim >= 1) dd /= in.diffvar[kj];
                out.integrated[j * out.stride] += dd;
            }
        }
}

}  // namespace

void comptestfunc(double* times, int* Ntimes, int* px, double* est, double* estvar,
                  double* diffvar, int* nsim, double* simstat, double* obsstat, double* obsproc,
                  double* simproc, matrix** iidB, int* trim, int* nclust, double* bconst,
                  int* testtype) {
    GetRNGstate();
    const int T = *Ntimes, p = *px, A = *nsim, nc = *nclust, m = *trim;
    const double tau = times[T - 1];
    const double* B = est + T;  // columns 1..px as a T x px block
    const double* V = estvar + T;
    const TestInput in{times, T, p, V, diffvar + T, m, *testtype};

    // Constant effects b_j and the clusters' iid terms w_cj of them: the
    // end-point slope B(tau)/tau, or (testtype 0) the inverse-variance weighted
    // mean over the grid, the weights summing to c0 + sum_s 1/V.
    matrix* w = nullptr;
    malloc_mats(nc, p, &w, nullptr);
    for (int j = 0; j < p; ++j) {
        const long col = static_cast<long>(T) * j;
        if (*testtype != 0) {
            bconst[j] = B[T - 1 + col] / tau;
            for (int c = 0; c < nc; ++c) ME(w, c, j) = ME(iidB[c], T - 1, j) / tau;
            continue;
        }
        double weight = m == 0 ? tau - times[0] : 0.0;
        double num = bconst[j];
        for (int s = 0; m >= 0 && s < T; ++s) {
            weight += 1.0 / V[s + col];
            num += B[s + col] / V[s + col];
            for (int c = 0; c < nc; ++c) ME(w, c, j) += ME(iidB[c], s, j) / V[s + col];
        }
        bconst[j] = num / weight;
        for (int c = 0; c < nc; ++c) ME(w, c, j) /= weight;
    }

    obsproc[0] = times[0];
    for (int k = 1; k < T; ++k) obsproc[k] = times[k];
    statistics(in, B, bconst, Sink{obsstat, obsstat + p, obsstat + 2 * p, 1, obsproc + T, false});

    // Replicates: B* = sum_c g_c iid_c and b* = sum_c g_c w_c with independent
    // standard normal g_c, drawn cluster by cluster, replicate by replicate.  A
    // block of replicates is drawn here first, in that order; its replicates
    // are then formed side by side, each in its thread's own work arrays, and
    // each writes only its own statistics.
    const std::size_t Tp = static_cast<std::size_t>(T) * p;
    const int Rb = replicates_per_block(static_cast<std::size_t>(nc), replicate_draws_budget,
                                        A > 1 ? A - 1 : 1);
    double* draws = scratch<double>(static_cast<std::size_t>(nc) * Rb);
    double* work = scratch<double>(engine_threads() * thread_stride(Tp + p));
    for (int first = 1; first < A; first += Rb) {
        const int R = std::min(Rb, A - first);
        draw_multipliers_by_person(draws, nc, R);
        parallel_for(R, 1, true, [&](int k) {
            const int r = first + k;
            double* Bstar = work + thread_slot() * thread_stride(Tp + p);
            double* bstar = Bstar + Tp;
            std::fill(Bstar, Bstar + Tp + p, 0.0);
            for (int c = 0; c < nc; ++c) {
                const double g = draws[k + static_cast<std::size_t>(R) * c];
                const double* iid = iidB[c]->entries;
                for (std::size_t e = 0; e < Tp; ++e) Bstar[e] += g * iid[e];
                for (int j = 0; j < p; ++j) bstar[j] += g * ME(w, c, j);
            }
            // The first 50 replicate processes are kept whole, enough to draw
            // them beside the observed one; more would make simproc grow with nsim.
            double* process = r <= 50 ? simproc + static_cast<long>(T) * p * (r - 1) : nullptr;
            statistics(in, Bstar, bstar,
                       Sink{simstat + r, simstat + r + static_cast<long>(A) * p,
                            simstat + r + 2L * A * p, A, process, true});
        });
    }
    // Exported: a direct caller may run it outside an entry call.
    free_mats(&w, nullptr);
    call_free(draws);
    call_free(work);
    PutRNGstate();
}

void fDUeta(int pairoff, int* pairs, int* nhap, int*, double* freq, matrix* freqdesign,
            vector* out) {
    const int K = *nhap - 1;
    if (K <= 0) {
        vec_zeros(out);
        return;
    }
    vector* v = nullptr;
    malloc_vecs(K, &v, nullptr);
    pair_prior_logodds_gradient(pairs[pairoff], pairs[pairoff + 1], freq, *nhap, v->entries);
    vM(freqdesign, v, out);
    // Called for every pair of every person: handed back now.
    free_vec(v);
}
