// Per-person terms of the genotype likelihood, shared by the frequency and
// log-odds forms.  Person i lists npairs[i] pairs (a, b); with u = 1 - c,
// P(a, b) = f_a f_b u for a != b and f_a f_a u + f_a c for a = b, and
// P_i is their sum.  Derivatives are in the free frequencies f_0 .. f_{K-1},
// the reference f_K (K = nhap-1) taking up every change.
#ifndef QUORVANE_GENOTYPE_GENOTYPE_TERMS_H
#define QUORVANE_GENOTYPE_GENOTYPE_TERMS_H

#include "toolkit/matrix.h"

// P_i of the person whose np pairs start at pairs.
double genotype_probability(const int* pairs, int np, const double* f, double c);

// d += dP_i/df.
void add_genotype_gradient(const int* pairs, int np, const double* f, double c, int K,
                           double* d);

// S += (1/P_i) d2P_i/df df' given w = (1 - c)/P_i: the second derivative of
// a pair's probability is 1 - c times a fixed pattern.  S is K x K.
void add_genotype_curvature(const int* pairs, int np, double w, int K, double* S);

// npersons zero records of length K, one block from the call's ledger.
vector** person_records(int npersons, int K);

// Copies record i to out[i*K .. i*K + K-1].
void copy_person_records(vector** records, int npersons, int K, double* out);

#endif
