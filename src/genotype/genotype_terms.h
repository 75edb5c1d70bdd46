// Per-person terms of the genotype likelihood, shared by the frequency and
// log-odds forms.  Person i lists npairs[i] pairs (a, b); with u = 1 - c,
// P(a, b) = f_a f_b u for a != b and f_a f_a u + f_a c for a = b, and
// P_i is their sum.  Derivatives are in the free frequencies
// f_0 .. f_{nlogodds-1}, the reference f_nlogodds (nlogodds = nhap-1) taking
// up every change.
#ifndef QUORVANE_GENOTYPE_GENOTYPE_TERMS_H
#define QUORVANE_GENOTYPE_GENOTYPE_TERMS_H

#include "toolkit/matrix.h"

// P_i of the person whose pair_count pairs start at pairs.
double genotype_probability(const int* pairs, int pair_count, const double* f, double c);

// d += dP_i/df.
void add_genotype_gradient(const int* pairs, int pair_count, const double* f, double c,
                           int nlogodds, double* d);

// S += (1/P_i) d2P_i/df df' given w = (1 - c)/P_i: the second derivative of
// a pair's probability is 1 - c times a fixed pattern.  S is nlogodds x
// nlogodds.
void add_genotype_curvature(const int* pairs, int pair_count, double w, int nlogodds,
                            double* S);

// The same in parts, for many haplotypes: the reference's pairs add whole
// rows, columns or all of S, so S += Sp + u 1' + 1 u' + c1 1 1' is kept as
// its entries among the listed haplotypes (into S), u (nlogodds) and c1.
void add_genotype_curvature_parts(const int* pairs, int pair_count, double w, int nlogodds,
                                  double* S, double* u, double* c1);

// dP_i/df is a constant over every free frequency (from the pairs with the
// reference) plus entries at the person's non-reference haplotypes: the
// constant.
double genotype_gradient_shift(const int* pairs, int pair_count, const double* f, double c,
                               int nlogodds);

// npersons zero records of length nlogodds from the call's ledger: the
// pointers, the records and their entries in three arrays.
vector** person_records(int npersons, int nlogodds);

// Copies record i to out[i*nlogodds .. i*nlogodds + nlogodds-1].
void copy_person_records(vector** records, int npersons, int nlogodds, double* out);

#endif
