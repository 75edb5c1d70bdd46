// Working state of one simple survival fit and the phases that fill it.
// All storage comes from the call's ledger (toolkit/call_storage.h); the
// record itself is plain, so an R error in a design call leaks nothing.
//
// Layouts: px x px, np x px, ... blocks are column-major matrix entries;
// per-jump stores hold one block per jump s = 0 .. T-1 (slot 0 unused);
// per-person stores hold one T-row block per person with rows contiguous
// (element (i, s, c) at (i*T + s)*width + c).
#ifndef QUORVANE_SIMPLE_SIMPLE_FIT_H
#define QUORVANE_SIMPLE_SIMPLE_FIT_H

#include "kit/event_grid.h"
#include "simple/simple_model.h"

// A person's summaries at one jump (symbols of the model: W, E, rho, Xbar,
// Xtil, Zstar, dE, dW, DX[k], DA[l]) and the accumulators they come from.
struct PersonSummary {
    double W, E, rho;
    double *Xbar, *Xtil, *Zstar, *dE, *dW;
    double* DX;  // np blocks of px: DX[k] = dXbar/dtheta_k
    double* DA;  // px blocks of px: DA[l] = dXbar/dA_l(previous jump)
    double *N, *dN, *dNA, *dWA;
};

// Sums over the risk set of one jump.
struct RiskSetSums {
    matrix G;      // px x px: sum Xbar Xtil'
    matrix SX;     // np x px: sum Zstar Xbar'
    double* ZDX;   // np blocks np x px: sum Zstar DX[k]'
    double* dG;    // np blocks px x px: dG/dtheta_k
    double* XDA;   // px blocks px x px: sum Xtil DA[l]'   (last iteration)
    double* ZDA;   // px blocks np x px: sum Zstar DA[l]'  (last iteration)
};

struct SimpleFit {
    const SimpleArgs* a;
    const RowPolicy* policy;

    // sizes and switches
    int n, T, px, pz, ng, nhap, K, np, off, P;
    bool betaest, freqest, bothfixed;
    bool hapsurv;   // gamma enters the survival part (freq estimated, not genotype only)
    bool iidcond;   // the survival part has iid terms: beta estimated, or hapsurv

    EventGrid grid;           // grid times, risk sets and the events of each

    // design rows
    int *firstrow, *nrows, *rowfirst, *rowsecond;
    double *xh, *zh;          // P x px and P x pz, rows contiguous
    vector linpred;           // z(h)'beta per row
    matrix zhT;               // pz x P view of zh
    double *prior, *grad;     // per row: prior weight, and its gradient in gamma (ng)

    // parameters and the iteration
    vector beta, theta, score, delta;
    matrix D, Iinv, F;        // F: the (nhap-1) x ng frequency design
    int it;
    double sumscore, maxdelt;
    bool lastiter;

    // one jump
    PersonSummary ps;         // current person
    double *evXtil, *evZstar; // sums over the events of the jump of Xtil and Zstar
    double *XB, *XT, *ZS;     // rows of the risk set (n x px, n x px, n x np)
    RiskSetSums sums;
    matrix ginv, smat, dXtilj, inc;   // px x px, np x px, px x np (summed over the
                                      // events), np x np
    double* Aprev;            // A at the previous jump
    vector dA, vpx, vpx2, vnp;

    // stores of the last iteration
    double *scorecum, *pmat, *qmat, *dadtheta, *dcum;
    double *gx, *zr, *dlam, *gscore;

    // variance stage
    double* prop1;            // T blocks np x px
    matrix Omega, OmegaIid, Vs;
    double *Svar, *aiidfull, *sbeta;
    bool table_available;
};

// zero-filled ledger storage of count doubles (at least one), and an r x c
// column-major block over it
double* zeros(std::size_t count);
matrix new_block(int r, int c);
inline matrix view(double* p, int r, int c) { return matrix{r, c, p}; }
inline vector vview(double* p, int n) { return vector{n, p}; }

// M += alpha u v' for an r x c column-major block
inline void add_outer(double* M, int r, int c, double alpha, const double* u, const double* v) {
    for (int j = 0; j < c; ++j) {
        const double av = alpha * v[j];
        for (int i = 0; i < r; ++i) M[i + r * j] += u[i] * av;
    }
}
// out = M v for an r x c column-major block
inline void mat_vec(const double* M, int r, int c, const double* v, double* out) {
    for (int i = 0; i < r; ++i) out[i] = 0.0;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) out[i] += M[i + r * j] * v[j];
}
// out = M' v for an r x c column-major block
inline void mat_tvec(const double* M, int r, int c, const double* v, double* out) {
    for (int j = 0; j < c; ++j) {
        double s = 0.0;
        for (int i = 0; i < r; ++i) s += M[i + r * j] * v[i];
        out[j] = s;
    }
}

// phases (simple_iterate.cpp, simple_jump.cpp, simple_variance.cpp,
// simple_resampling.cpp)
void refresh_row_priors(SimpleFit& f);
void person_summary(SimpleFit& f, int i, int s, const double* A);
void jump_step(SimpleFit& f, int s);
void iterate(SimpleFit& f);
void variance_stage(SimpleFit& f);
void parameter_outputs(SimpleFit& f);
void resampling_tests(SimpleFit& f);

#endif
