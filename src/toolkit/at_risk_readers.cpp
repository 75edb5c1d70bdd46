// Readers that copy the covariate rows of the records at risk at time t into
// design matrices.  A record is at risk at t when start < t <= stop.  The
// host arrays X and Z have one row per record (leading dimension n).  Each
// reader handles at most nmax records at risk, in record order.
#include "toolkit/matrix.h"

namespace {

bool at_risk(const double* start, const double* stop, int j, double t) {
    return start[j] < t && t <= stop[j];
}

// Row j of the n-row host array X (p columns) into row i of T.
void copy_row(const double* X, int n, int p, int j, matrix* T, int i) {
    for (int k = 0; k < p; ++k) ME(T, i, k) = X[j + static_cast<long>(n) * k];
}

}  // namespace

void readXt2(int* nmax, int* n, int* p, double* X, double* start, double* stop, int*, int*,
             matrix* Xt, double t) {
    int done = 0;
    for (int j = 0; j < *n && done < *nmax; ++j) {
        if (!at_risk(start, stop, j, t)) continue;
        copy_row(X, *n, *p, j, Xt, done);
        ++done;
    }
}

void readXt(int* nmax, int* n, int* p, double* X, double* start, double* stop, int*, int*,
            matrix* Xt, double t, int* src, int* dst, int* rowindex) {
    int done = 0;
    for (int j = 0; j < *n && done < *nmax; ++j) {
        if (!at_risk(start, stop, j, t)) continue;
        copy_row(X, *n, *p, j, Xt, rowindex[j]);
        dst[rowindex[j]] = src[j];
        ++done;
    }
}

// Also lists the records that jump at t: the k-th (k = 1, 2, ...) writes
// jumpvalue into jumpers[jumpcount + k].
void readXZt(int* nmax, int* n, int* px, double* X, int* pz, double* Z, double* start,
             double* stop, int* status, int*, matrix* Xt, matrix* Xt2, matrix* Zt, matrix* Zt2,
             double t, int* src, int* dst, int* jumpers, int*, int jumpcount, int* rowindex,
             int jumpvalue, int copyflag) {
    int done = 0, jumps = 0;
    for (int j = 0; j < *n && done < *nmax; ++j) {
        if (!at_risk(start, stop, j, t)) continue;
        int row = rowindex[j];
        dst[row] = src[j];
        copy_row(X, *n, *px, j, Xt, row);
        copy_row(Z, *n, *pz, j, Zt, row);
        if (copyflag == 1) {
            copy_row(X, *n, *px, j, Xt2, row);
            copy_row(Z, *n, *pz, j, Zt2, row);
        }
        if (stop[j] == t && status[j] == 1) jumpers[jumpcount + ++jumps] = jumpvalue;
        ++done;
    }
}

void readXZtsimple(int* nmax, int* n, int* px, double* X, int* pz, double* Z, double* start,
                   double* stop, int*, int*, matrix* Xt, matrix* Zt, double t, int*,
                   int* rowindex) {
    int done = 0;
    for (int j = 0; j < *n && done < *nmax; ++j) {
        if (!at_risk(start, stop, j, t)) continue;
        copy_row(X, *n, *px, j, Xt, rowindex[j]);
        copy_row(Z, *n, *pz, j, Zt, rowindex[j]);
        ++done;
    }
}
