// Working state of one record-table survival fit, shared by its phases:
// set-up, iterations (frequencies, passes over the jump times, steps),
// variance and influence terms, parameter outputs, resampling, release.
//
// Flat per-person and per-time arrays are column-major over their leading
// index: a per-person row block of length L for person i at step s sits at
// [(s * n + i) * L].
#ifndef QUORVANE_SURVIVAL_SURVIVAL_FIT_H
#define QUORVANE_SURVIVAL_SURVIVAL_FIT_H

#include <cstddef>

#include "survival/survival_args.h"

// Quantities of one time step, for every person (Y_i = 0 gives a_i = 1 and
// zeros elsewhere).
struct StepTerms {
    int* Y;        // at-risk flag
    int* record;   // the record through which the person is at risk
    double* a;     // a_i = S0_i / S1_i
    double* Xt;    // X-tilde_i (px)
    double* d;     // d_i (np)
    double* da;    // da_i / dtheta (np)
    double* dXT;   // dXT_{k,i}, k < np (np x px, k-major)
    double* dXA;   // dXA_{k,i}, k < px (px x px, k-major)
    double* lam;   // dLambda_i = X-tilde_i' dA
    double* tauT;  // dXT_{k,i}' dA (np)
};

// Sums over the rows of one person (S0, S1, Gx, S1theta, S0theta, H, S0A, HA).
struct PersonSums {
    double S0, S1;
    double* Gx;      // px
    double* S1th;    // np
    double* S0th;    // np
    double* Hth;     // np x px, k-major
    double* S0A;     // px
    double* HA;      // px x px, k-major
    vector* xrow;    // the record's xrec row
    vector* zrow;    // the record's zrec row
    vector* xh;      // x(row)
    vector* zh;      // z(row)
    double* q;       // d pi / d logodds (nhap-1)
    double* G;       // D' q (ng)
};

// What the last pass keeps for the variance stage, per step s = 1 .. nT-1.
struct LastPass {
    double* Uproc;  // nT x np
    double* V;      // nT x (px x px)
    double* R;      // nT x (np x px)
    double* Ath;    // nT x (px x np): A_theta accumulated through s
    double* Is;     // nT x (np x np): information accumulated through s
    double* phi;    // nT x n x px
    double* u;      // nT x n x np
    double* dLam;   // nT x n
    int* jumper;    // nT
    double* g;      // n x ng: person genotype scores D' psi_i
};

struct Fit {
    const SurvivalArgs* args;
    const RowPolicy* policy;

    // sizes and switches
    int nT, n, nrec, px, pz, ng, np, off, nhap, K;
    bool estbeta;    // beta estimated
    bool estgamma;   // gamma estimated
    bool survgamma;  // the survival part informs gamma (estgamma and not genoonly)
    bool estany;     // estbeta or estgamma

    // parameters and step control
    vector* theta;
    vector* beta;
    vector* U;
    vector* delta;
    matrix* I;
    matrix* Hinv;
    matrix* II;  // I I + lambda of the damped step
    double sumscore, maxdelt;
    int jumper;  // persists across steps and passes

    // one time step
    matrix* B;
    matrix* Binv;
    vector* dA;
    double* E;      // np x px
    double* Es;     // np x px
    double* MdA;    // M_k dA, np x px (k-major)
    double* col;    // a_j dXT_kj + da_jk X-tilde_j - M_k dA, np x px (k-major)
    double* J;      // np x np
    double* Athrun; // px x np: A_theta through the current step
    double* dAth;   // px x np: its increment
    double* Aprev;  // A(t_{s-1})
    double* work_px;
    double* work_np;
    StepTerms step;
    PersonSums sums;

    // genotype part
    double* sigma;  // nhap-1
    double* H;      // (nhap-1)^2
    vector** personscore;

    LastPass last;

    // variance stage
    double* Gprop;     // nT x (np x px): G(k), propagation into the score
    double* e;         // n x np: e_i
    double* epshat;    // n x np: Hinv e_i
    double* W;         // nT x n x np: W_i(k), then Wt_i(k)
    double* psi;       // nT x n x px: psiA_i(k), then psi_i(k)
    double* scorevar;  // nT x np
    double* Sqq;       // np x np: sum of q q', then the sandwich
    double* Seps;      // np x np: sum of epshat epshat'
    double* Zrun;      // n x px: running Z_i of the residual pass
    double* work_px2;
    double* work_pxpx;
    double* work_pxpx2;
    double* work_npnp;
    double* work_npnp2;

    // every block this fit took, released together
    void** blocks;
    int nblocks, capacity;
};

// Zero-filled block of count T's, listed in the fit and freed by release();
// from the host's allocator when `host` (records), else the runtime's.
void* fit_take_bytes(Fit& f, std::size_t count, std::size_t size, bool host = false);
template <class T>
T* fit_take(Fit& f, std::size_t count) {
    return static_cast<T*>(fit_take_bytes(f, count, sizeof(T)));
}

// Phases.
void set_up(Fit& f, const SurvivalArgs& args, const RowPolicy& policy);
void iterate(Fit& f);
void variance_and_influence(Fit& f);
void parameter_outputs(Fit& f);
void resampling(Fit& f);
void release(Fit& f);

// Pieces of an iteration.
void frequencies_and_genotype_terms(Fit& f);
void person_genotype_scores(Fit& f);
void pass_over_jump_times(Fit& f, int iteration, bool last);

// Small dense helpers on raw column-major arrays.
double dot(const double* a, const double* b, int n);
// out (r) = M (r x c) v (c)
void mat_vec(const double* M, int r, int c, const double* v, double* out);

#endif
