/*
 * Writes the current parameter, score and information values to the R console as captioned
 * sections in a fixed order, with plain arrays going through one helper that prints nothing for
 * null.
 */
#include "kit/haplotype_trace.h"

namespace {

void print_values(const double* v, int count) {
    if (!v) return;
    for (int k = 0; k < count; ++k) Rprintf(" %lf ", v[k]);
}

}  // namespace

void trace_haplotype_block(vector* beta, const double* gamma, int ng, const double* freq,
                           int nhap, const double* logodds, const double* genoscore,
                           matrix* information) {
    Rprintf(" Relative risk parameters beta \n");
    print_vec(beta);
    Rprintf("haplo-parameters \n");
    print_values(gamma, ng);
    Rprintf(" \n");
    Rprintf("haplo-frequencies \n");
    print_values(freq, nhap);
    Rprintf("\n");
    Rprintf("haplo-parameters \n");
    // With nhap equal to 1 the count is zero and only the caption appears.
    print_values(logodds, nhap - 1);
    Rprintf("\n");
    Rprintf("score geno \n");
    print_values(genoscore, ng);
    Rprintf("\n");
    Rprintf("D2loglike geno  \n");
    print_mat(information);
}
