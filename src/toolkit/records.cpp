// The matrix and vector records: allocation, release, element-wise
// arithmetic, copies, rows, columns and sub-matrices.
#include <cstdarg>
#include <cstddef>

#include "toolkit/call_storage.h"
#include "toolkit/toolkit_internal.h"

// Rf_error jumps back to R and does not return, so callers need no return after a failed check.
// The text goes through "%s" so that a percent sign in it is not read as a format.
void toolkit_fatal(const char* message) { Rf_error("%s", message); }

// A record is two blocks, the header and its entries, which is why free_mat makes two release
// calls.
matrix* new_matrix(int nrow, int ncol) {
    auto* M = static_cast<matrix*>(host_calloc(1, sizeof(matrix)));
    M->nrow = nrow;
    M->ncol = ncol;
    // Both dimensions are widened before they are multiplied: 50000 x 50000 is 2.5e9 entries, more
    // than a 32-bit int holds. They must not be negative, since the cast would turn -1 into a huge
    // count.
    M->entries = static_cast<double*>(
        host_calloc(static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol), sizeof(double)));
    return M;
}

vector* new_vector(int length) {
    auto* v = static_cast<vector*>(host_calloc(1, sizeof(vector)));
    v->length = length;
    v->entries = static_cast<double*>(host_calloc(static_cast<std::size_t>(length), sizeof(double)));
    return v;
}

namespace {

// Widened before multiplying, as in new_matrix, so that loops over all entries keep a correct
// bound for very large matrices.
std::ptrdiff_t entry_count(const matrix* A) {
    return static_cast<std::ptrdiff_t>(A->nrow) * A->ncol;
}

// Compares the dimensions and not the entry count: 2 x 6 and 3 x 4 both hold 12 entries, but the
// same linear index means a different (i, j) in each.
bool same_shape(const matrix* A, const matrix* B) {
    return A->nrow == B->nrow && A->ncol == B->ncol;
}

}  // namespace

// --- allocation and release -------------------------------------------------

void malloc_mats(int nrow, int ncol, ...) {
    va_list ap;
    va_start(ap, ncol);
    // Only a null address ends the loop, and va_arg cannot check types, so each argument must be a
    // matrix**. A plain 0 would be passed as an int, not as a pointer. Whatever a slot held before
    // is overwritten, not released.
    for (matrix** slot = va_arg(ap, matrix**); slot; slot = va_arg(ap, matrix**))
        *slot = new_matrix(nrow, ncol);
    va_end(ap);
}

void malloc_vecs(int length, ...) {
    va_list ap;
    va_start(ap, length);
    for (vector** slot = va_arg(ap, vector**); slot; slot = va_arg(ap, vector**))
        *slot = new_vector(length);
    va_end(ap);
}

void free_mat(matrix* M) {
    if (!M) return;
    // The entries go first because their address is read from the record, which must still exist
    // then. The caller's own pointer is not cleared and must not be used afterwards.
    call_free(M->entries);
    M->entries = nullptr;
    call_free(M);
}

void free_vec(vector* v) {
    if (!v) return;
    call_free(v->entries);
    v->entries = nullptr;
    call_free(v);
}

void free_mats(matrix** first, ...) {
    // Returning here comes before va_start, so no va_end is owed. A null address ends the list,
    // while a slot that holds a null record is merely skipped by free_mat and the walk goes on.
    if (!first) return;
    free_mat(*first);
    va_list ap;
    va_start(ap, first);
    for (matrix** slot = va_arg(ap, matrix**); slot; slot = va_arg(ap, matrix**)) free_mat(*slot);
    va_end(ap);
}

void free_vecs(vector** first, ...) {
    if (!first) return;
    free_vec(*first);
    va_list ap;
    va_start(ap, first);
    for (vector** slot = va_arg(ap, vector**); slot; slot = va_arg(ap, vector**)) free_vec(*slot);
    va_end(ap);
}

int nrow_matrix(matrix* M) { return M->nrow; }
int ncol_matrix(matrix* M) { return M->ncol; }
int length_vector(vector* v) { return v->length; }

// --- vectors ------------------------------------------------------------------
// Element-wise operations read element i before writing it, so an output may
// be one of the inputs.

void vec_add(vector* a, vector* b, vector* out) {
    // Multiplying by 1.0 is exact, so this gives the plain sum, and the length check is the one in
    // vec_add_mult.
    vec_add_mult(a, b, 1.0, out);
}

// Only b is scaled: a = (1, 2), b = (3, 4) and s = 0.5 give (2.5, 4).
void vec_add_mult(vector* a, vector* b, double s, vector* out) {
    if (a->length != b->length || a->length != out->length)
        toolkit_fatal("Error: dimensions in vec_addition\n");
    for (int i = 0; i < a->length; ++i) out->entries[i] = a->entries[i] + s * b->entries[i];
}

void vec_subtr(vector* a, vector* b, vector* out) {
    if (a->length != b->length || a->length != out->length)
        toolkit_fatal("Error: dimensions in vec_subtraction\n");
    for (int i = 0; i < a->length; ++i) out->entries[i] = a->entries[i] - b->entries[i];
}

vector* vec_star(vector* a, vector* b, vector* out) {
    if (a->length != b->length || a->length != out->length)
        toolkit_fatal("Error: dimensions in vec_star\n");
    for (int i = 0; i < a->length; ++i) out->entries[i] = a->entries[i] * b->entries[i];
    return out;
}

double vec_prod(vector* a, vector* b) {
    if (a->length != b->length) toolkit_fatal("Error: dimensions in vec_star\n");
    // Terms are added in index order starting from 0, so two empty vectors give 0.
    double sum = 0;
    for (int i = 0; i < a->length; ++i) sum += a->entries[i] * b->entries[i];
    return sum;
}

double vec_sum(vector* v) {
    double sum = 0;
    for (int i = 0; i < v->length; ++i) sum += v->entries[i];
    return sum;
}

// The first smallest entry wins; an empty vector gives +Inf at index -1.
double vec_min(vector* v, int* index) {
    double smallest = R_PosInf;
    *index = -1;
    for (int i = 0; i < v->length; ++i) {
        // The index test takes entry 0 whatever its value, so a vector of nothing but +Inf reports
        // index 0, not -1. The strict comparison keeps the earlier of equal entries: (3, 1, 1)
        // gives 1 at index 1.
        if (*index < 0 || v->entries[i] < smallest) {
            smallest = v->entries[i];
            *index = i;
        }
    }
    return smallest;
}

vector* vec_ones(vector* v) {
    for (int i = 0; i < v->length; ++i) v->entries[i] = 1;
    return v;
}

void vec_zeros(vector* v) {
    for (int i = 0; i < v->length; ++i) v->entries[i] = 0;
}

vector* scl_vec_mult(double s, vector* v, vector* out) {
    // Passing one vector as both v and out is allowed; LevenbergMarquardt scales its step in place
    // this way.
    if (v->length != out->length) toolkit_fatal("Error: dimensions in scl_vec_mult\n");
    for (int i = 0; i < v->length; ++i) out->entries[i] = s * v->entries[i];
    return out;
}

vector* vec_copy(vector* src, vector* dst) {
    if (src->length != dst->length) toolkit_fatal("Error: dimensions in copy_vector\n");
    // Unlike the arithmetic above, a copy onto shared storage is an error and not a no-op. Callers
    // such as gemv therefore copy back only when they really made a separate temporary.
    if (same_storage(src, dst))
        toolkit_fatal("copy_vector was asked to write one matrix into its own memory\n"
                      "There may be an error...\n");
    for (int i = 0; i < src->length; ++i) dst->entries[i] = src->entries[i];
    return dst;
}

// --- matrices -------------------------------------------------------------------

void mat_add(matrix* A, matrix* B, matrix* D) {
    if (!same_shape(A, B) || !same_shape(A, D)) toolkit_fatal("Error: dimensions in mat_subtr\n");
    // With equal shapes one linear index names the same (i, j) in all three matrices, so a single
    // loop suffices. Each entry is read before it is written, so D may be A or B.
    for (std::ptrdiff_t i = 0, n = entry_count(A); i < n; ++i)
        D->entries[i] = A->entries[i] + B->entries[i];
}

void mat_subtr(matrix* A, matrix* B, matrix* D) {
    if (!same_shape(A, B) || !same_shape(A, D)) toolkit_fatal("Error: dimensions in mat_subtr\n");
    for (std::ptrdiff_t i = 0, n = entry_count(A); i < n; ++i)
        D->entries[i] = A->entries[i] - B->entries[i];
}

// B of another shape than A would be written out of bounds: refused.
matrix* scl_mat_mult(double s, matrix* A, matrix* B) {
    if (!same_shape(A, B)) toolkit_fatal("Error: dimensions in scl_mat_mult\n");
    for (std::ptrdiff_t i = 0, n = entry_count(A); i < n; ++i)
        B->entries[i] = s * A->entries[i];
    return B;
}

matrix* mat_copy(matrix* A, matrix* B) {
    // Shapes must match exactly, since B is never resized. As in vec_copy, shared storage stops
    // the call, so gemm and mat_transp compare pointers before copying back.
    if (!same_shape(A, B)) toolkit_fatal("Error: dimensions in copy_matrix\n");
    if (same_storage(A, B))
        toolkit_fatal("copy_matrix was asked to write one matrix into its own memory\n"
                      "There may be an error...\n");
    for (std::ptrdiff_t i = 0, n = entry_count(A); i < n; ++i)
        B->entries[i] = A->entries[i];
    return B;
}

void mat_zeros(matrix* A) {
    for (std::ptrdiff_t i = 0, n = entry_count(A); i < n; ++i)
        A->entries[i] = 0;
}

void identity_matrix(matrix* A) {
    if (A->nrow != A->ncol) toolkit_fatal("Error in identity_matrix: dimenions do not match\n");
    // Clearing first makes the result independent of what A held; the loop then writes the
    // diagonal alone.
    mat_zeros(A);
    for (int i = 0; i < A->nrow; ++i) ME(A, i, i) = 1;
}

matrix* mat_transp(matrix* A, matrix* B) {
    if (A->nrow != B->ncol || A->ncol != B->nrow) toolkit_fatal("Error: dimensions in mat_transp\n");
    // Transposing straight into shared storage would lose entries: in the matrix with rows (1, 2)
    // and (3, 4), writing the 2 to position (1, 0) destroys the 3 before it is read. A temporary
    // takes the result in that case.
    matrix* T = same_storage(A, B) ? new_matrix(B->nrow, B->ncol) : B;
    for (int i = 0; i < A->nrow; ++i)
        for (int j = 0; j < A->ncol; ++j) ME(T, j, i) = ME(A, i, j);
    if (T != B) {
        // The copy must come before the release, because T holds the only complete result until
        // then.
        mat_copy(T, B);
        free_mat(T);
    }
    return B;
}

// --- rows, columns, sub-matrices ------------------------------------------------

vector* extract_row(matrix* A, int i, vector* v) {
    if (v->length != A->ncol) toolkit_fatal("Error: dimensions in extract_row\n");
    if (i < 0 || i >= A->nrow) toolkit_fatal("Error: trying to get an invalid row in 'extract_row'\n");
    // Neighbouring entries of a row lie nrow apart in storage, so ME works out each position; i
    // counts from 0.
    for (int j = 0; j < A->ncol; ++j) v->entries[j] = ME(A, i, j);
    return v;
}

void replace_row(matrix* A, int i, vector* v) {
    if (v->length != A->ncol) toolkit_fatal("Error: dimensions in replace_row\n");
    if (i < 0 || i >= A->nrow) toolkit_fatal("Error: trying to get an invalid row in 'replace_row'\n");
    // Writes into A itself and leaves its other rows as they were; v is only read.
    for (int j = 0; j < A->ncol; ++j) ME(A, i, j) = v->entries[j];
}

vector* extract_col(matrix* A, int j, vector* v) {
    if (v->length != A->nrow) toolkit_fatal("Error: dimensions in extract_col\n");
    if (j < 0 || j >= A->ncol)
        toolkit_fatal("Error: trying to get an invalid column in 'extract_col'\n");
    // A column is contiguous in storage, so this loop reads nrow consecutive doubles starting at
    // entries[nrow * j].
    for (int i = 0; i < A->nrow; ++i) v->entries[i] = ME(A, i, j);
    return v;
}

void replace_col(matrix* A, int j, vector* v) {
    if (v->length != A->nrow) toolkit_fatal("Error: dimensions in replace_col\n");
    if (j < 0 || j >= A->ncol)
        toolkit_fatal("Error: trying to get an invalid column in 'replace_col'\n");
    for (int i = 0; i < A->nrow; ++i) ME(A, i, j) = v->entries[i];
}

// Rows r0 .. r1-1 and columns c0 .. c1-1 of A into B.
void mat_subsec(matrix* A, int r0, int c0, int r1, int c1, matrix* B) {
    // The upper bounds are exclusive: r0 = 1, r1 = 3, c0 = 0, c1 = 2 needs a 2 x 2 B, and B(0, 0)
    // receives A(1, 0). Because B's dimensions are not negative, this check also gives r0 <= r1
    // and c0 <= c1, so the next one need only test the low starts and the high ends.
    if (B->nrow != r1 - r0 || B->ncol != c1 - c0) toolkit_fatal("Error: dimensions in mat_subsec\n");
    if (c0 < 0 || r0 < 0 || c1 > A->ncol || r1 > A->nrow)
        toolkit_fatal("Error: trying to access non-existing rows or cols in mat_subsec\n");
    if (same_storage(A, B))
        toolkit_fatal("matrix_subsec was asked to write one matrix into its own memory\n"
                      "There may be an error...\n");
    for (int i = 0; i < B->nrow; ++i)
        for (int j = 0; j < B->ncol; ++j) ME(B, i, j) = ME(A, r0 + i, c0 + j);
}
