// Products of plain column-major arrays by 4 x 4 tiles of the result, each
// tile's sixteen sums held in registers over the inner index.  R's
// reference BLAS forms a product unthreaded and a column at a time; with
// hundreds of haplotype parameters tiles side by side on threads are many
// times faster.  Each entry is its sum over the inner index taken in order,
// so no result depends on the number of threads.
#ifndef QUORVANE_TOOLKIT_TILE_PRODUCT_H
#define QUORVANE_TOOLKIT_TILE_PRODUCT_H

#include <cstddef>

// sums[c][r] = the sum over l < k, in order, of a[r + a_step l] b(l, c) for
// r, c < 4, with b(l, c) = b[b_step l + b_next c]: the tile's four rows are
// consecutive in a, and its four columns of the right factor b_next apart.
inline void tile_sums(int k, const double* a, std::size_t a_step, const double* b,
                      std::size_t b_step, std::size_t b_next, double sums[4][4]) {
    double s00 = 0, s10 = 0, s20 = 0, s30 = 0, s01 = 0, s11 = 0, s21 = 0, s31 = 0;
    double s02 = 0, s12 = 0, s22 = 0, s32 = 0, s03 = 0, s13 = 0, s23 = 0, s33 = 0;
    for (int l = 0; l < k; ++l, a += a_step, b += b_step) {
        const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        const double b0 = b[0], b1 = b[b_next], b2 = b[2 * b_next], b3 = b[3 * b_next];
        s00 += a0 * b0; s10 += a1 * b0; s20 += a2 * b0; s30 += a3 * b0;
        s01 += a0 * b1; s11 += a1 * b1; s21 += a2 * b1; s31 += a3 * b1;
        s02 += a0 * b2; s12 += a1 * b2; s22 += a2 * b2; s32 += a3 * b2;
        s03 += a0 * b3; s13 += a1 * b3; s23 += a2 * b3; s33 += a3 * b3;
    }
    sums[0][0] = s00; sums[0][1] = s10; sums[0][2] = s20; sums[0][3] = s30;
    sums[1][0] = s01; sums[1][1] = s11; sums[1][2] = s21; sums[1][3] = s31;
    sums[2][0] = s02; sums[2][1] = s12; sums[2][2] = s22; sums[2][3] = s32;
    sums[3][0] = s03; sums[3][1] = s13; sums[3][2] = s23; sums[3][3] = s33;
}

// C = A B for A m x k, B k x n and C m x n (leading dimensions m, k and m),
// groups of four columns of C side by side when `threaded`.
void multiply_tiled(int m, int n, int k, const double* A, const double* B, double* C,
                    bool threaded);

#endif
