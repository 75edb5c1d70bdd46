// Matrix products through BLAS.  An output that is also an input is computed
// into a temporary and copied back; otherwise BLAS writes straight into it.
#define USE_FC_LEN_T
#include <R_ext/BLAS.h>

#include "toolkit/toolkit_internal.h"

namespace {

const double one = 1.0;
const double zero = 0.0;

// D = op(A) op(B) with op given by the option characters "n" or "t";
// m x n result, k the inner dimension.
void gemm(const char* ta, const char* tb, int m, int n, int k, matrix* A, matrix* B, matrix* D) {
    matrix* out = (same_storage(D, A) || same_storage(D, B)) ? new_matrix(D->nrow, D->ncol) : D;
    int lda = leading_dim(A->nrow), ldb = leading_dim(B->nrow), ldc = leading_dim(out->nrow);
    F77_CALL(dgemm)(ta, tb, &m, &n, &k, &one, A->entries, &lda, B->entries, &ldb, &zero,
                    out->entries, &ldc FCONE FCONE);
    if (out != D) {
        mat_copy(out, D);
        free_mat(out);
    }
}

// out = op(A) v.  BLAS returns early on an empty A without touching out, so
// the empty sum is written here.
void gemv(const char* ta, matrix* A, vector* v, vector* out) {
    if (A->nrow == 0 || A->ncol == 0) {
        vec_zeros(out);
        return;
    }
    vector* y = same_storage(out, v) ? new_vector(out->length) : out;
    int m = A->nrow, n = A->ncol, lda = leading_dim(A->nrow), inc = 1;
    F77_CALL(dgemv)(ta, &m, &n, &one, A->entries, &lda, v->entries, &inc, &zero, y->entries,
                    &inc FCONE);
    if (y != out) {
        vec_copy(y, out);
        free_vec(y);
    }
}

}  // namespace

void MtM(matrix* A, matrix* D) {
    if (D->nrow != A->ncol || D->ncol != A->ncol) toolkit_fatal("Error: dimensions in MtM\n");
    gemm("t", "n", A->ncol, A->ncol, A->nrow, A, A, D);
}

void MtA(matrix* A, matrix* B, matrix* D) {
    if (A->nrow != B->nrow || D->nrow != A->ncol || D->ncol != B->ncol)
        toolkit_fatal("Error: dimensions in MtA\n");
    gemm("t", "n", A->ncol, B->ncol, A->nrow, A, B, D);
}

void MAt(matrix* A, matrix* B, matrix* D) {
    if (A->ncol != B->ncol || D->nrow != A->nrow || D->ncol != B->nrow)
        toolkit_fatal("Error: dimensions in MAt\n");
    gemm("n", "t", A->nrow, B->nrow, A->ncol, A, B, D);
}

void MxA(matrix* A, matrix* B, matrix* D) {
    if (A->ncol != B->nrow || D->nrow != A->nrow || D->ncol != B->ncol)
        toolkit_fatal("Error: dimensions in MxA\n");
    gemm("n", "n", A->nrow, B->ncol, A->ncol, A, B, D);
}

void Mv(matrix* A, vector* v, vector* out) {
    if (v->length != A->ncol || out->length != A->nrow) toolkit_fatal("Error: dimensions in Mv\n");
    gemv("n", A, v, out);
}

void vM(matrix* A, vector* v, vector* out) {
    if (v->length != A->nrow || out->length != A->ncol) toolkit_fatal("Error: dimensions in vM\n");
    gemv("t", A, v, out);
}
