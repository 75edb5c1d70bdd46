// One person's genotype probability and its gradient in the frequencies,
// shared by the information routines that work person by person.
#ifndef QUORVANE_GENOTYPE_PERSON_PROBABILITY_H
#define QUORVANE_GENOTYPE_PERSON_PROBABILITY_H

#include <cmath>
#include <initializer_list>

#include "toolkit/host.h"

// P = the sum over the person's pair_count pairs (pp[2j], pp[2j+1]) of the pair
// probability with inbreeding c; returned.  g[a] receives dP/df_a for each
// haplotype a the pairs name; those haplotypes are listed in touched[0 .. m-1]
// (m is set) and marked with seen[a] = mark, so g needs no clearing between
// persons as long as each person has its own mark.
inline double person_probability(const int* pp, int pair_count, const double* f, double c, int mark,
                                 double* g, int* seen, int* touched, int& m) {
    const double u = 1.0 - c;
    double P = 0.0;
    m = 0;
    for (int j = 0; j < pair_count; ++j) {
        const int a = pp[2 * j], b = pp[2 * j + 1];
        for (const int h : {a, b})
            if (seen[h] != mark) {
                seen[h] = mark;
                g[h] = 0.0;
                touched[m++] = h;
            }
        if (a == b) {
            P += f[a] * f[a] * u + f[a] * c;
            g[a] += 2.0 * f[a] * u + c;
        } else {
            P += f[a] * f[b] * u;
            g[a] += f[b] * u;
            g[b] += f[a] * u;
        }
    }
    return P;
}

// What the information walks start each person i with: its pair count, P
// and the haplotypes it touches (as person_probability, with mark i + 1),
// and its curvature weight w (1 - c) / P; its weighted log-likelihood w log P
// is added to loglik.  Checks for an interrupt every 1024 persons.
struct PersonStart {
    int pair_count, touched_count;
    double P, curv;
};
inline PersonStart start_person(int i, const int* pp, const int* npairs, const double* f,
                                const double* inbreed, const double* weight, double* g,
                                int* seen, int* touched, double& loglik) {
    if (i % 1024 == 0) R_CheckUserInterrupt();
    PersonStart p{npairs[i], 0, 0.0, 0.0};
    const double c = inbreed[i], w = weight[i];
    p.P = person_probability(pp, p.pair_count, f, c, i + 1, g, seen, touched, p.touched_count);
    loglik += w * std::log(p.P);
    p.curv = w * (1.0 - c) / p.P;
    return p;
}

#endif
