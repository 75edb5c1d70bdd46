// Expectation-maximisation for haplotype frequencies from several starts.
//
// Complete data: each person's pair and whether its two haplotypes are one
// draw (probability c_i) or two independent draws.  A listed pair (a, b),
// a != b, has probability f_a f_b (1 - c_i); a pair (a, a) has the two-draw
// part f_a^2 (1 - c_i) and the one-draw part f_a c_i.  The E-step spreads a
// person's weight over these parts in proportion to their probabilities; the
// M-step sets each frequency to its share of the expected draws.
#include <cmath>

#include "genotype/genotype.h"
#include "genotype/genotype_scale.h"
#include "toolkit/call_storage.h"

namespace {

struct PairList {
    const int* pairs;
    const int* npairs;
    const double* weight;
    const double* inbreed;
    int n, nhap;
};

double pair_probability(int a, int b, const double* f, double c) {
    return (a == b) ? f[a] * f[a] * (1.0 - c) + f[a] * c : f[a] * f[b] * (1.0 - c);
}

// One E- and M-step from f: returns the log-likelihood at f and writes the
// updated frequencies into next.
double em_step(const PairList& d, const double* f, double* next) {
    for (int k = 0; k < d.nhap; ++k) next[k] = 0.0;
    double loglik = 0.0;
    const int* pp = d.pairs;
    for (int i = 0; i < d.n; ++i) {
        const int np = d.npairs[i];
        const double c = d.inbreed[i];
        double P = 0.0;
        for (int j = 0; j < np; ++j) P += pair_probability(pp[2 * j], pp[2 * j + 1], f, c);
        if (P > 0.0) {
            loglik += d.weight[i] * std::log(P);
            const double r = d.weight[i] / P;
            for (int j = 0; j < np; ++j) {
                const int a = pp[2 * j], b = pp[2 * j + 1];
                if (a == b) {
                    next[a] += r * (2.0 * f[a] * f[a] * (1.0 - c) + f[a] * c);
                } else {
                    const double w = r * f[a] * f[b] * (1.0 - c);
                    next[a] += w;
                    next[b] += w;
                }
            }
        } else {
            loglik = -INFINITY;
        }
        pp += 2 * np;
    }
    double total = 0.0;
    for (int k = 0; k < d.nhap; ++k) total += next[k];
    if (total > 0.0)
        for (int k = 0; k < d.nhap; ++k) next[k] /= total;
    return loglik;
}

double max_change(const double* f, const double* g, int nhap) {
    double m = 0.0;
    for (int k = 0; k < nhap; ++k) m = std::fmax(m, std::fabs(f[k] - g[k]));
    return m;
}

// Iterates from f (overwritten with the last frequencies); returns their
// log-likelihood.
double run_em(const PairList& d, double* f, double* next, int maxiter, double tolloglik,
              double tolfreq, int* iterations, int* converged) {
    double previous = -INFINITY, change = INFINITY;
    *converged = 0;
    int it = 0;
    for (;; ++it) {
        R_CheckUserInterrupt();
        const double loglik = em_step(d, f, next);
        if (std::fabs(loglik - previous) < tolloglik && change < tolfreq) {
            *converged = 1;
            *iterations = it;
            return loglik;
        }
        if (it == maxiter) {
            *iterations = it;
            return loglik;
        }
        change = max_change(f, next, d.nhap);
        for (int k = 0; k < d.nhap; ++k) f[k] = next[k];
        previous = loglik;
    }
}

// Posterior weight of every listed pair at f; with `largest` the running
// maximum over calls instead.
void write_posterior(const PairList& d, const double* f, double* posterior, bool largest) {
    const int* pp = d.pairs;
    double* out = posterior;
    for (int i = 0; i < d.n; ++i) {
        const int np = d.npairs[i];
        double P = 0.0;
        for (int j = 0; j < np; ++j)
            P += pair_probability(pp[2 * j], pp[2 * j + 1], f, d.inbreed[i]);
        for (int j = 0; j < np; ++j) {
            const double w =
                (P > 0.0) ? pair_probability(pp[2 * j], pp[2 * j + 1], f, d.inbreed[i]) / P : 0.0;
            out[j] = largest ? std::fmax(out[j], w) : w;
        }
        pp += 2 * np;
        out += np;
    }
}

}  // namespace

void genoEM(int* pairs, int* npairs, int* nhap, int* npersons, double* weight,
            double* inbreed, int* nstarts, double* starts, int* maxiter, double* tolloglik,
            double* tolfreq, double* freq, double* loglik, double* startloglik,
            int* iterations, int* converged, double* posterior, double* maxposterior,
            double* startfreq) {
    check_pair_list(pairs, npairs, *npersons, *nhap);
    guarded_call([&] {
        const PairList d{pairs, npairs, weight, inbreed, *npersons, *nhap};
        double* f = scratch<double>(d.nhap);
        double* next = scratch<double>(d.nhap);
        int best = -1;
        for (int s = 0; s < *nstarts; ++s) {
            for (int k = 0; k < d.nhap; ++k) f[k] = starts[k + static_cast<std::size_t>(d.nhap) * s];
            startloglik[s] = run_em(d, f, next, *maxiter, *tolloglik, *tolfreq, iterations + s,
                                    converged + s);
            write_posterior(d, f, maxposterior, s > 0);
            for (int k = 0; k < d.nhap; ++k)
                startfreq[k + static_cast<std::size_t>(d.nhap) * s] = f[k];
            if (best < 0 || startloglik[s] > startloglik[best]) {
                best = s;
                for (int k = 0; k < d.nhap; ++k) freq[k] = f[k];
            }
        }
        *loglik = (best >= 0) ? startloglik[best] : -INFINITY;
        write_posterior(d, freq, posterior, false);
        call_free(f);
        call_free(next);
    });
}
