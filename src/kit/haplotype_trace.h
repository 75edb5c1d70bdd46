// The haplotype block that both survival fits print at the start of an
// iteration when the trace level is above 2.
#ifndef QUORVANE_KIT_HAPLOTYPE_TRACE_H
#define QUORVANE_KIT_HAPLOTYPE_TRACE_H

#include "toolkit/matrix.h"

// beta; gamma (ng values); the nhap frequencies; the nhap-1 log-odds; the
// genotype score of gamma (ng values); the information, which holds only the
// genotype block at this point.  gamma and genoscore are null when the
// frequencies are fixed: their lines are then printed empty.
void trace_haplotype_block(vector* beta, const double* gamma, int ng, const double* freq,
                           int nhap, const double* logodds, const double* genoscore,
                           matrix* information);

#endif
