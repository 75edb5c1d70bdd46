// Console printing of records through Rprintf.
#include <algorithm>

#include "toolkit/matrix.h"

namespace {

// Rows 0 .. nrow-1, columns 0 .. ncol-1 of A, each entry followed by a blank.
void print_rows(matrix* A, int nrow, int ncol, const char* format) {
    // Storage is column-major, yet the walk goes along rows so that one console line is one matrix
    // row. The format must take exactly one double.
    for (int i = 0; i < nrow; ++i) {
        for (int j = 0; j < ncol; ++j) Rprintf(format, ME(A, i, j));
        Rprintf("\n");
    }
}

void print_entries(vector* v, int length) {
    for (int i = 0; i < length; ++i) Rprintf("%lf ", v->entries[i]);
    Rprintf("\n");
}

}  // namespace

void print_mat(matrix* A) {
    Rprintf("Matrix nrow=%d ncol=%d \n", A->nrow, A->ncol);
    print_rows(A, A->nrow, A->ncol, "%lf ");
}

void print_a_matrix(matrix* A) { print_rows(A, A->nrow, A->ncol, "%+7.7g "); }

void head_matrix(matrix* A) {
    Rprintf("head:Matrix nrow=%d ncol=%d \n", A->nrow, A->ncol);
    // The smaller of 6 and each dimension keeps the reads inside A: a 3 x 10 matrix prints 3 rows
    // of 6 entries, under a heading that still gives 3 and 10.
    print_rows(A, std::min(A->nrow, 6), std::min(A->ncol, 6), "%lf ");
}

void print_vec(vector* v) {
    Rprintf("Vector lengthn=%d \n", v->length);
    print_entries(v, v->length);
}

void head_vector(vector* v) {
    Rprintf("head:Vector lengthn=%d \n", v->length);
    print_entries(v, std::min(v->length, 6));
}
