// Cumulative sums over the rows of a matrix, forward (direction 0) or from
// the last row backwards (direction 1), each row weighted by w_m when asked.
#include <climits>

#include "toolkit/toolkit_internal.h"

namespace {

double weight(int weighted, const double* weights, int m) { return weighted ? weights[m] : 1.0; }

// R += w M1(m,.)' M2(m,.)
void add_outer(matrix* R, matrix* M1, matrix* M2, int m, double w) {
    for (int l = 0; l < R->ncol; ++l)
        for (int k = 0; k < R->nrow; ++k) ME(R, k, l) += w * ME(M1, m, k) * ME(M2, m, l);
}

// Copies R into list[j] for every j whose index lies in lo .. hi.
void store_requested(matrix* R, matrix** list, int count, const int* indices, int lo, int hi) {
    for (int j = 0; j < count; ++j)
        if (indices[j] >= lo && indices[j] <= hi) mat_copy(R, list[j]);
}

// The outer-product sums of cumsumMpM (M1 = M2) and cumsumM1pM2.  Every list
// matrix that will be written is checked, not only list[0], so that a short
// one is refused instead of overrun.  Backward sums keep one running sum:
// U_i = sum over rows m >= i, so an index past the last row gives the empty
// sum 0 and a negative one the sum over all rows.
void outer_cumsum(matrix* M1, matrix* M2, matrix** list, int direction, int weighted,
                  const double* weights, int count, const int* indices, const char* message) {
    int n = M1->nrow, p1 = M1->ncol, p2 = M2->ncol;
    bool backward_by_index = direction == 1 && count >= 1;
    int written = backward_by_index ? count : n;
    if (M2->nrow < n) toolkit_fatal(message);
    for (int j = 0; j < (written > 0 ? written : 1); ++j)
        if (list[j]->nrow != p1 || list[j]->ncol != p2) toolkit_fatal(message);

    if (direction == 0) {
        for (int i = 0; i < n; ++i) {
            if (i == 0) mat_zeros(list[0]);
            else mat_copy(list[i - 1], list[i]);
            add_outer(list[i], M1, M2, i, weight(weighted, weights, i));
        }
    } else if (direction == 1) {
        matrix* R = new_matrix(p1, p2);
        if (backward_by_index) store_requested(R, list, count, indices, n, INT_MAX);
        for (int i = n - 1; i >= 0; --i) {
            add_outer(R, M1, M2, i, weight(weighted, weights, i));
            if (backward_by_index) store_requested(R, list, count, indices, i, i);
            else mat_copy(R, list[i]);
        }
        if (backward_by_index) store_requested(R, list, count, indices, INT_MIN, -1);
        free_mat(R);
    }
}

}  // namespace

// out may be M itself: row i of M is read before row i of out is written.
void cumsumM(matrix* M, matrix* out, int direction, int weighted, double* weights) {
    if (out->ncol != M->ncol || out->nrow < M->nrow) toolkit_fatal("Error: dimensions in cumsumM\n");
    int n = M->nrow;
    if (direction != 0 && direction != 1) return;
    for (int step = 0; step < n; ++step) {
        int i = direction == 0 ? step : n - 1 - step;
        int previous = direction == 0 ? i - 1 : i + 1;
        double w = weight(weighted, weights, i);
        for (int k = 0; k < M->ncol; ++k) {
            double term = w * ME(M, i, k);
            ME(out, i, k) = step == 0 ? term : term + ME(out, previous, k);
        }
    }
}

void cumsumMpM(matrix* M, matrix** list, int direction, int weighted, double* weights, int count,
               int* indices) {
    outer_cumsum(M, M, list, direction, weighted, weights, count, indices,
                 "Error: dimensions in cumsumMpM\n");
}

void cumsumM1pM2(matrix* M1, matrix* M2, matrix** list, int direction, int weighted,
                 double* weights, int count, int* indices) {
    outer_cumsum(M1, M2, list, direction, weighted, weights, count, indices,
                 "Error: dimensions in cumsumM1pM2\n");
}
