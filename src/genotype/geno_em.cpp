// Expectation-maximisation for haplotype frequencies from several starts.
//
// Complete data: each person's pair and whether its two haplotypes are one
// draw (probability c_i) or two independent draws.  A listed pair (a, b),
// a != b, has probability f_a f_b (1 - c_i); a pair (a, a) has the two-draw
// part f_a^2 (1 - c_i) and the one-draw part f_a c_i.  The E-step spreads a
// person's weight over these parts in proportion to their probabilities; the
// M-step sets each frequency to its share of the expected draws.
#include <cmath>

#include "entries/genotype_entries.h"
#include "genotype/genotype.h"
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
// log-likelihood.  Plain EM creeps where pairs are ambiguous, so each cycle
// takes two EM steps, extrapolates along them (squared iterative
// extrapolation: f - 2a r + a^2 v with r, v the first and second differences
// and a = -|r|/|v|, halved towards a = -1 until every frequency stays
// positive) and takes one EM step from there.  The extrapolated point is kept
// only when its log-likelihood is not below that of the cycle's first EM
// step, so the log-likelihood never falls.  Convergence is judged on one
// plain EM step; iterations count EM steps.
double run_em(const PairList& d, double* f, double* work, int maxiter, double tolloglik,
              double tolfreq, int* iterations, int* converged) {
    const int m = d.nhap;
    double* f1 = work;
    double* f2 = work + m;
    double* g = work + 2 * m;
    *converged = 0;
    int it = 0;
    for (;;) {
        R_CheckUserInterrupt();
        const double ll0 = em_step(d, f, f1);
        ++it;
        const double ll1 = em_step(d, f1, f2);
        ++it;
        const bool settled = std::fabs(ll1 - ll0) < tolloglik && max_change(f, f1, m) < tolfreq;
        if (settled || it >= maxiter) {
            *converged = settled;
            *iterations = it;
            for (int k = 0; k < m; ++k) f[k] = f1[k];
            return ll1;
        }
        double rr = 0.0, vv = 0.0;
        for (int k = 0; k < m; ++k) {
            const double r = f1[k] - f[k], v = f2[k] - 2.0 * f1[k] + f[k];
            rr += r * r;
            vv += v * v;
        }
        double a = (vv > 0.0) ? -std::sqrt(rr / vv) : -1.0;
        if (a > -1.0) a = -1.0;
        bool feasible = false;
        while (!feasible) {
            feasible = true;
            for (int k = 0; k < m && feasible; ++k) {
                const double r = f1[k] - f[k], v = f2[k] - 2.0 * f1[k] + f[k];
                g[k] = f[k] - 2.0 * a * r + a * a * v;
                if (!(g[k] > 0.0) && f2[k] > 0.0) feasible = false;
                if (g[k] < 0.0) g[k] = 0.0;
            }
            if (a == -1.0) break;  // a = -1 gives f2 itself
            if (!feasible) {
                a = (a - 1.0) / 2.0;
                if (a > -1.01) a = -1.0;
            }
        }
        double total = 0.0;
        for (int k = 0; k < m; ++k) total += g[k];
        for (int k = 0; k < m; ++k) g[k] /= total;
        const double llg = em_step(d, g, f1);  // f1 now holds the step from g
        ++it;
        if (std::isfinite(llg) && llg >= ll1) {
            for (int k = 0; k < m; ++k) f[k] = f1[k];
        } else {
            for (int k = 0; k < m; ++k) f[k] = f2[k];
        }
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
        double* work = scratch<double>(3 * static_cast<std::size_t>(d.nhap));
        int best = -1;
        for (int s = 0; s < *nstarts; ++s) {
            for (int k = 0; k < d.nhap; ++k) f[k] = starts[k + static_cast<std::size_t>(d.nhap) * s];
            startloglik[s] = run_em(d, f, work, *maxiter, *tolloglik, *tolfreq, iterations + s,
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
        call_free(work);
    });
}
