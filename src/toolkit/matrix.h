// The matrix and vector records and the toolkit over them.
//
// Storage is column-major (element (i, j) of a matrix at entries[i + nrow*j]),
// the order BLAS and LAPACK expect.  Records and their entries come zero-filled
// from the call's ledger (toolkit/call_storage.h).  Shape and index violations
// stop the entry call through Rf_error with a fixed message; a singular matrix
// in an inversion is reported and replaced by zeros.  toolkit/README.md lists
// the exports that no engine calls, kept for direct callers.
#ifndef QUORVANE_TOOLKIT_MATRIX_H
#define QUORVANE_TOOLKIT_MATRIX_H

#include "toolkit/host.h"

extern "C" {

typedef struct {
    int nrow;
    int ncol;
    double* entries;
} matrix;

typedef struct {
    int length;
    double* entries;
} vector;

// Processor-time counter of the profiling timers.
typedef struct {
    double time;
    int calls;
} counter;

}  // extern "C"

// Element access for code that works on records directly.
inline double& ME(matrix* A, int i, int j) { return A->entries[i + A->nrow * j]; }
inline double& VE(vector* v, int i) { return v->entries[i]; }

// --- allocation and release -------------------------------------------------
// The library's own code takes zero records from the call's ledger with
// new_matrix / new_vector (not exported); malloc_mats and malloc_vecs are the
// same for direct callers, in the exported varargs form.
matrix* new_matrix(int nrow, int ncol);
vector* new_vector(int length);
// Lists end with a null address: malloc_mats(2, 3, &A, &B, nullptr).
QV_EXPORT void malloc_mats(int nrow, int ncol, ...);
QV_EXPORT void malloc_vecs(int length, ...);
QV_EXPORT void free_mat(matrix* M);
QV_EXPORT void free_vec(vector* v);
// free_mats(&A, &B, nullptr): the first address is always taken.
QV_EXPORT void free_mats(matrix** first, ...);
QV_EXPORT void free_vecs(vector** first, ...);
QV_EXPORT int nrow_matrix(matrix* M);
QV_EXPORT int ncol_matrix(matrix* M);
QV_EXPORT int length_vector(vector* v);

// --- element-wise, copies, rows and columns ----------------------------------
QV_EXPORT void vec_add(vector* a, vector* b, vector* out);
QV_EXPORT void vec_add_mult(vector* a, vector* b, double s, vector* out);
QV_EXPORT void vec_subtr(vector* a, vector* b, vector* out);
QV_EXPORT vector* vec_star(vector* a, vector* b, vector* out);
QV_EXPORT double vec_prod(vector* a, vector* b);
QV_EXPORT double vec_sum(vector* v);
QV_EXPORT double vec_min(vector* v, int* index);
QV_EXPORT vector* vec_ones(vector* v);
QV_EXPORT void vec_zeros(vector* v);
QV_EXPORT vector* scl_vec_mult(double s, vector* v, vector* out);
QV_EXPORT vector* vec_copy(vector* src, vector* dst);
QV_EXPORT void mat_add(matrix* A, matrix* B, matrix* D);
QV_EXPORT void mat_subtr(matrix* A, matrix* B, matrix* D);
QV_EXPORT matrix* scl_mat_mult(double s, matrix* A, matrix* B);
QV_EXPORT matrix* mat_copy(matrix* A, matrix* B);
QV_EXPORT void mat_zeros(matrix* A);
QV_EXPORT void identity_matrix(matrix* A);
QV_EXPORT matrix* mat_transp(matrix* A, matrix* B);
QV_EXPORT vector* extract_row(matrix* A, int i, vector* v);
QV_EXPORT void replace_row(matrix* A, int i, vector* v);
QV_EXPORT vector* extract_col(matrix* A, int j, vector* v);
QV_EXPORT void replace_col(matrix* A, int j, vector* v);
QV_EXPORT void mat_subsec(matrix* A, int r0, int c0, int r1, int c1, matrix* B);

// --- printing (through Rprintf) ----------------------------------------------
QV_EXPORT void print_mat(matrix* A);
QV_EXPORT void print_a_matrix(matrix* A);
QV_EXPORT void head_matrix(matrix* A);
QV_EXPORT void print_vec(vector* v);
QV_EXPORT void head_vector(vector* v);

// --- products (BLAS) and cumulative sums -------------------------------------
QV_EXPORT void MtM(matrix* A, matrix* D);                 // D = A'A
QV_EXPORT void MtA(matrix* A, matrix* B, matrix* D);      // D = A'B
QV_EXPORT void MAt(matrix* A, matrix* B, matrix* D);      // D = AB'
QV_EXPORT void MxA(matrix* A, matrix* B, matrix* D);      // D = AB
QV_EXPORT void Mv(matrix* A, vector* v, vector* out);     // out = Av
QV_EXPORT void vM(matrix* A, vector* v, vector* out);     // out = A'v
// direction 0 forward, 1 backward; weights read only when weighted != 0.
QV_EXPORT void cumsumM(matrix* M, matrix* out, int direction, int weighted, double* weights);
QV_EXPORT void cumsumMpM(matrix* M, matrix** list, int direction, int weighted,
                         double* weights, int count, int* indices);
QV_EXPORT void cumsumM1pM2(matrix* M1, matrix* M2, matrix** list, int direction, int weighted,
                           double* weights, int count, int* indices);

// --- inversion (LAPACK, LINPACK) ---------------------------------------------
QV_EXPORT void invert(matrix* A, matrix* B);
QV_EXPORT void invertS(matrix* A, matrix* B, int silent);
QV_EXPORT void invertSPD(matrix* A, matrix* B);
QV_EXPORT void invertUnsafe(matrix* A, matrix* B);
QV_EXPORT void invertUnsafeS(matrix* A, matrix* B, int silent);
QV_EXPORT void invertSPDunsafe(matrix* A, matrix* B);
// invert() on the rows and columns of A that are not all zero; zeros in B
// for the others (not exported).
void invert_on_support(matrix* A, matrix* B);
// x = A^-1 b with invert()'s checks and failures, the inverse not formed
// (not exported).
void solve_by_lu(matrix* A, const vector* b, vector* x);

// --- damped Newton step, at-risk readers, timers -----------------------------
QV_EXPORT void LevenbergMarquardt(matrix* S, matrix* SI, vector* U, vector* delta,
                                  double* unused, double* lambda);
QV_EXPORT void readXt2(int* nmax, int* n, int* p, double* X, double* start, double* stop,
                       int* unused1, int* unused2, matrix* Xt, double t);
QV_EXPORT void readXt(int* nmax, int* n, int* p, double* X, double* start, double* stop,
                      int* unused1, int* unused2, matrix* Xt, double t, int* src, int* dst,
                      int* rowindex);
QV_EXPORT void readXZt(int* nmax, int* n, int* px, double* X, int* pz, double* Z,
                       double* start, double* stop, int* status, int* unused1, matrix* Xt,
                       matrix* Xt2, matrix* Zt, matrix* Zt2, double t, int* src, int* dst,
                       int* jumpers, int* unused2, int jumpcount, int* rowindex, int jumpvalue,
                       int copyflag);
QV_EXPORT void readXZtsimple(int* nmax, int* n, int* px, double* X, int* pz, double* Z,
                             double* start, double* stop, int* unused1, int* unused2,
                             matrix* Xt, matrix* Zt, double t, int* unused3, int* rowindex);
QV_EXPORT void print_clock(int* mark, int point);
QV_EXPORT double update_clock(int* mark, counter* c);
QV_EXPORT void zcntr(counter* c);
QV_EXPORT void print_counter(int id, counter* c);

#endif
