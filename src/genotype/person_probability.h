// One person's genotype probability and its gradient in the frequencies,
// shared by the information routines that work person by person.
#ifndef QUORVANE_GENOTYPE_PERSON_PROBABILITY_H
#define QUORVANE_GENOTYPE_PERSON_PROBABILITY_H

#include <initializer_list>

// P = the sum over the person's np pairs (pp[2j], pp[2j+1]) of the pair
// probability with inbreeding c; returned.  g[a] receives dP/df_a for each
// haplotype a the pairs name; those haplotypes are listed in touched[0 .. m-1]
// (m is set) and marked with seen[a] = mark, so g needs no clearing between
// persons as long as each person has its own mark.
inline double person_probability(const int* pp, int np, const double* f, double c, int mark,
                                 double* g, int* seen, int* touched, int& m) {
    const double u = 1.0 - c;
    double P = 0.0;
    m = 0;
    for (int j = 0; j < np; ++j) {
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

#endif
