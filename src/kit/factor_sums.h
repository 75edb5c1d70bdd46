// A sum of many terms L_t R_t' of low rank into one n x n matrix C, the
// factors held back and added a batch at a time.  Adding each term as it
// comes reads and writes all of C once per term, so with hundreds of rows
// the passes spend their time moving C through the caches; a batch of
// held columns is added by 4 x 4 tiles of C, each summed in registers over
// all held columns.
#ifndef QUORVANE_KIT_FACTOR_SUMS_H
#define QUORVANE_KIT_FACTOR_SUMS_H

struct FactorSums {
    int rows;        // n: rows of the factors and the order of C
    int ld;          // rows rounded up to whole tiles: the factors' leading
                     // dimension, the rows past n left zero
    int capacity;    // columns a batch holds
    int used;        // columns held now
    double* left;    // ld x capacity, column-major
    double* right;   // ld x capacity
};

// Held factors for terms with n rows, `capacity` columns at a time (call
// storage).
FactorSums new_factor_sums(int rows, int capacity);

// Room for `columns` more columns (at most the capacity), adding the held
// ones into C first when they would not fit; returns the first new column,
// whose left and right factors (rows entries each, from left + ld * column)
// the caller fills.
int hold_columns(FactorSums& s, int columns, double* C, bool threaded);

// C += left right' over the held columns, which are then dropped.  Tiles of
// C are formed side by side when threaded; every entry adds to C the sum of
// its held terms taken in the order they were held, so the result does not
// depend on the threads.
void add_held_columns(FactorSums& s, double* C, bool threaded);

#endif
