// Working state of one simple survival fit and the phases that fill it.
// All storage comes from the call's ledger (toolkit/call_storage.h); the
// record itself is plain, so an R error in a design call leaks nothing.
//
// Persons come in two kinds.  A person whose design rows are all equal
// ("plain": one listed pair, pairs the designs do not tell apart such as
// (a, b) and (b, a), or a matched unit with one pair; all priors positive)
// has summaries that do not depend on A: Xbar = e x, Xtil = x, Zstar = (z, 0),
// DX[k] = z_k e x, DA = 0.  Plain persons enter every risk set only through
// running sums of their features.  The other persons ("general") have pair
// weights that change with their survival; their summaries are formed at
// every grid time at which they are at risk.
//
// Nothing of size persons x grid times is kept: the last iteration stores
// per-grid blocks (column-major, one block per grid time s = 0 .. T-1, slot
// 0 unused) and per-person vectors, and the variance stage and the
// resampling rebuild the per-time terms from them.
//
// Many haplotype parameters: a person's gamma parts of Zstar and DX are
// combinations of the gradients g_r of its own rows,
//   Zstar_gamma = sum_r c_r g_r,   DX_gamma' dA = sum_r (nu_r' dA) g_r,
// c_r = S_r (e_r / E - 1 / W), nu_r = S_r (e_r x_r - Xbar) / W, with S_r the
// row's survival factor.  So the person's share of the gamma-gamma block of
// the information, sum over its grid times of Zstar_gamma (DX_gamma' dA)',
// is G_i' Q_i G_i with G_i its rows' gradients (fixed within an iteration)
// and Q_i = sum_s c (nu' dA)', a rows x rows block: the block is formed once
// per iteration, not at every grid time, and the work per person and grid
// time is linear in the number of parameters.  Only the beta rows of the
// running information are kept per grid time, unless the trimmed score
// process needs its variance in every entry of theta.
#ifndef QUORVANE_SIMPLE_SIMPLE_FIT_H
#define QUORVANE_SIMPLE_SIMPLE_FIT_H

#include "kit/dense_blocks.h"
#include "kit/event_grid.h"
#include "kit/factor_sums.h"
#include "kit/person_rows.h"
#include "kit/work_meter.h"
#include "simple/simple_model.h"
#include "toolkit/threads.h"

// A person's summaries at one grid time (symbols of the model: W, E, rho,
// Xbar, Xtil, Zstar, dE, dW, DX[k], DA[l]) and the accumulators they come from.
struct PersonSummary {
    double W, E, rho;
    double *Xbar, *Xtil, *Zstar, *dE, *dW;
    double* DX;  // np blocks of px: DX[k] = dXbar/dtheta_k
    double* DA;  // px blocks of px: DA[l] = dXbar/dA_l(previous grid time)
    double *N, *dN, *dNA, *dWA;
    double* dNalpha;  // px: the rows' sum of S e alpha x (gradients in parts)
    // One frequency parameter per haplotype (simple_gamma_parts.cpp): the
    // gamma parts as multiples of Df (zc, dxc, rc for Zstar, DX, r) plus
    // the person's own entries, the nown gamma entries own[] its rows'
    // haplotypes sit at, with their Zstar, r and DX less the multiples
    double zc, rc;
    double* dxc;      // px
    int nown;
    int* own;         // at most two per row
    double *ownZ, *ownR, *ownDX;   // per own entry; ownDX px each
    double *gE, *gW, *gN;  // work: the rows' sums per gamma entry (ng, ng, ng x px)
    bool* owned;           // work: ng; both zero between persons
};

// Sums over the risk set of one grid time.
struct RiskSetSums {
    matrix G;      // px x px: sum Xbar Xtil'
    matrix SX;     // np x px: sum Zstar Xbar'
    double* ZDXb;  // nb blocks np x px: sum Zstar DX[k]' for beta's k
    double* ZDXg;  // np - nb blocks nb x px: the beta rows of sum Zstar DX[k]' for gamma's k
    double* dG;    // np blocks px x px: dG/dtheta_k
    double* XDA;   // px blocks px x px: sum Xtil DA[l]'   (last iteration)
    double* ZDA;   // px blocks np x px: sum Zstar DA[l]'  (last iteration)
};

// The multiples of Df that the gamma parts of a grid time's sums carry when
// each person's gamma parts are kept as its own entries plus multiples of
// Df (see simple_gamma_parts.cpp): row (or column) k = off + m of a sum
// gains Df[m] times the multiple, once per grid time.
struct DfMultiples {
    double* SX;       // px: sum zc Xbar', for SX's gamma rows
    double* ZDXb;     // nb blocks of px: sum zc DX[k]', for the gamma rows of beta's k
    double* ZDXg;     // nb x px: sum Zstar_beta dxc', for gamma's blocks
    double* dG;       // px x px: sum rho (dxc Xbar' + Xbar dxc') + rc Xbar Xbar'
    double* ZDA;      // px blocks of px: sum zc DA[l]', for ZDA's gamma rows
    double* evZstar;  // 1: sum over the events of zc
    double* dXtil;    // px: sum over the events of rho dxc + rc Xbar
};

// The sizes and switches of a simple fit: set once at set-up (set_sizes,
// set_up), read by every phase after it.
struct SimpleSizes {
    int n, T, px, pz, ng, nhap, np, off, P;
    int nlogodds;   // nhap - 1
    int nb;         // entries of beta in theta (pz when estimated, else 0)
    bool betaest, freqest, bothfixed;
    bool hapsurv;   // gamma enters the survival part (freq estimated, not genotype only)
    bool iidcond;   // the survival part has iid terms: beta estimated, or hapsurv
    bool baseline_martingale;   // the baseline iid terms have their martingale part
    bool svar_needed;   // the trimmed score process is standardised by its variance
};

// Per-grid stores of the last iteration, written by its pass (jump_step)
// and read by the variance stage and the resampling.
struct LastIterationStores {
    double* Ucum;                     // T blocks np: U through each grid time
    double *pmat, *qmat;              // T blocks px x px, np x px: dependence of dA and U on A(t-)
    double* dadtheta;                 // T blocks px x np: dA/dtheta summed through each grid time
    double* Icum;                     // T blocks Icum_rows x np: the first rows of I
    int Icum_rows;                    // through each grid time (beta's; all when
                                      // svar_needed)
    double *ginvs, *smats, *dAs;      // T blocks px x px, np x px, px
    double* gscore;                   // per person (ng): its genotype score in gamma
};
// The stores for T grid times, np parameters, px entries of x(h), n persons
// and ng frequency parameters, Icum_rows rows of I kept per grid time.
LastIterationStores new_last_iteration_stores(int T, int np, int px, int n, int ng,
                                              int Icum_rows);

// What the variance stage forms and the resampling reads.
struct VarianceState {
    double* prop1;            // T blocks np x px
    double* vmap;             // T blocks np x px: Mv = smat - prop1 Ginv, v = Zstar - Mv Xtil
    matrix Omega, OmegaIid, Vs;   // np x np
    double* Svar;             // T blocks np
    double* thetai;           // np x n: the iid terms of theta, Iinv eps_i
};
VarianceState new_variance_state(int T, int np, int px, int n);

// The set-up designs of a simple fit: one row per person and listed pair
// (or donor-patient combination), P rows in all, persons' rows contiguous;
// the rows' priors and their gradients in gamma (refreshed when the
// frequencies move), and the two kinds of persons.
struct SimpleDesigns {
    int *firstrow, *nrows;        // per person: its first row, its number of rows
    int *rowfirst, *rowsecond;    // per row: the pair's two haplotypes
    double *xh, *zh;          // P x px and P x pz, rows contiguous
    vector linpred;           // z(h)'beta per row
    double* elin;             // exp(z(h)'beta) per row
    matrix zhT;               // pz x P view of zh
    double *prior, *grad;     // per row: prior weight, and its gradient in gamma (ng)
    // per row, its gradient in parts (genotype/pair_prior.h): g_r = alpha_r Df
    // + sum_j weight_rj F[at_rj, ], at most two rows of F
    int *rowterms, *rowat;    // per row: how many rows of F; which (2 per row)
    double *rowweight, *rowalpha;
    double* Df;               // ng: F' f, f the non-reference frequencies
    bool identity_design;     // F is the identity: rows' gradients are sparse
    bool* general;            // per person
    int* gen;                 // the general persons in exit order
    int ngen;
};
// The designs for the fit's n persons, P rows, px, pz and ng.
SimpleDesigns new_simple_designs(const SimpleSizes& size);

// The working state of a pass over the grid times: the current person's
// summary and the grid time's sums, the rows' gamma weights and the blocks
// Q_i of the general persons, the running sums of the plain persons, and
// the survival part of I gathered so far.
struct SimplePass {
    double *rowc, *rownu;     // per row at the current grid time: c_r, and nu_r (px)
    double* rowQ;             // per general person: its rows x rows block Q_i
    std::size_t* qfirst;      // where each person's Q_i starts in rowQ
    double *rowkappa, *zgamma, *bgamma;   // work: nu_r' dA of a person's rows; ng, ng
    int rowkappa_size;                    // the most rows of one person

    int plain_width;          // features of a plain person in the risk-set sums
    double* plainsums;        // T blocks of plain_width: sums over the plain persons at risk
    double* running;          // plain_width

    // one grid time
    PersonSummary ps;         // current person
    double *evXtil, *evZstar; // sums over the events of the grid time of Xtil and Zstar
    RiskSetSums sums;
    DfMultiples df;                   // the blocks' multiples of Df, summed
    matrix ginv, smat, dXtilj;        // px x px, np x px, px x np (summed over the
                                      // events)
    matrix Isurv;                     // np x np: the survival part of I gathered
                                      // over the pass so far, not yet symmetrised
    FactorSums held;                  // its terms smat u' of the grid times since
                                      // they were last added (kit/factor_sums.h)
    double* Aprev;            // A at the previous grid time
    vector dA, vpx, vpx2, vnp;
    double* jump_sums;        // the grid time's own sums (sums, evXtil, ...)
};
// The pass state for the fit's sizes, the most rows of one person and the
// start of each person's Q_i (qfirst, n + 1 entries, its storage kept).
SimplePass new_simple_pass(const SimpleSizes& size, int most_rows, std::size_t* qfirst);

struct SimpleFit {
    const SurvivalArgs* a;
    const SimpleRowPolicy* policy;

    SimpleSizes size;         // set once at set-up, read by every phase
    bool dense_gamma;         // this pass adds each grid time's whole gamma-gamma block

    EventGrid grid;           // grid times, risk sets and the events of each

    SimpleDesigns design;     // made at set-up; priors refreshed by each iteration
    SimplePass pass;          // made at set-up, refilled by every pass

    // parameters and the iteration
    vector beta, theta, U, delta;   // U: the score of theta
    matrix I, Iinv, F;        // I: its information; F: the nlogodds x ng frequency design
    int it;
    double sumscore, maxdelt;
    bool lastiter;
    bool quiet;               // person summaries recomputed after the iterations print nothing

    LastIterationStores last;   // written by the last iteration's pass
    VarianceState var;          // written by the variance stage

    // Blocks of general persons (toolkit/threads.h): at each grid time the
    // general persons at risk are taken in fixed blocks of block_persons
    // (a size that depends on the data, never on the threads), each block's
    // sums gathered apart, and the blocks' sums added in block order, so
    // the numbers do not depend on how many threads form the blocks.
    int threads;              // threads of this call
    bool threaded;            // this pass forms the blocks side by side (no
                              // negative prior, so nothing to print)
    int block_persons, nblocks;
    double* block_sums;       // nblocks x jump_sums_width: each block's sums
    PersonSummary* thread_summaries;  // one per thread (thread_summary())
    double* slot_work;        // per thread rowkappa_size doubles (thread_work())

    ProgressReporter progress;
};

// The sums a grid time gathers over its general persons, laid out in one
// array of jump_sums_width(size) doubles: the risk-set sums, then the events'
// Xtil, Zstar and dXtil, then the multiples of Df.
struct JumpSums {
    RiskSetSums s;
    double *evXtil, *evZstar, *dXtilj;   // px, np, px x np
    DfMultiples df;
};
std::size_t jump_sums_width(const SimpleSizes& size);
// Doubles of the multiples of Df, contiguous from DfMultiples::SX on.
inline std::size_t df_multiples_width(const SimpleSizes& size) {
    const std::size_t px = size.px, nb = size.nb;
    return px + 2 * nb * px + 2 * px * px + 1 + px;
}
JumpSums jump_sums_at(const SimpleSizes& size, double* at);
// The blocks of general persons and their sums, once the persons are known.
void allocate_person_blocks(SimpleFit& f);

// The summary and the work vector of thread t (toolkit/threads.h strides).
inline PersonSummary& thread_summary(SimpleFit& f, int t) {
    return f.thread_summaries[t * thread_record_stride<PersonSummary>()];
}
inline double* thread_work(const SimpleFit& f, int t) {
    return f.slot_work + t * thread_stride(f.pass.rowkappa_size);
}

// column-major views of working storage (the storage itself comes from
// scratch<double>, new_matrix and new_vector)
inline matrix view(double* p, int r, int c) { return matrix{r, c, p}; }
inline vector vview(double* p, int n) { return vector{n, p}; }

// The terms of person i at grid time s at which it is at risk: Xtil, Xbar
// and Zstar (closed forms for a plain person; for a general one its person
// summary, with A of the previous grid time read from `est`), formed in the
// caller's summary p and px doubles A, so persons may be formed side by side.
struct PersonTerms {
    const double *Xtil, *Xbar, *Zstar;
};
PersonTerms person_terms(const SimpleFit& f, int i, int s, double* xbar_work, PersonSummary& p,
                         double* A);
// z~ of a plain person: its z(h) in the beta positions (when beta is
// estimated), 0 elsewhere; written into out (np).
void plain_zstar(const SimpleFit& f, int i, double* out);
inline const double* row_x(const SimpleFit& f, int i) {
    return f.design.xh + static_cast<std::size_t>(f.design.firstrow[i]) * f.size.px;
}

// phases (simple_iterate.cpp, simple_jump.cpp, simple_variance.cpp,
// simple_resampling.cpp)
// The rows' priors and their gradients in gamma at the frequencies a.freq
// and frequency design F; the gradients' dense rows too unless F is the
// identity and dense_gamma is false.
void refresh_row_priors(SimpleDesigns& d, const SimpleSizes& size, const SurvivalArgs& a,
                        const SimpleRowPolicy& policy, const matrix& F, bool dense_gamma);
bool is_identity_design(const matrix& F);
// Person i's summary into p (f.pass.ps, or a slot when run on a thread).
// The pass's per-row weights of the gamma parts at a grid time (see
// SimpleFit::rowc and rownu).
struct GammaRowWeights {
    double* c;
    double* nu;
};
void person_summary(const SimpleFit& f, PersonSummary& p, int i, int s, const double* A,
                    const GammaRowWeights* gamma_rows);
// The row weight of row r of person i at jump s.  Only a negative prior
// (frequencies given outside [0, 1]) makes w negative.  It is reported; the
// matched form floors it at a weight small beside any real pair's, which
// keeps W, the divisor of the person's summaries, positive.
inline RowWeight simple_row_weight(const SimpleFit& f, int r, int s, int i, const double* A) {
    const double* x = f.design.xh + static_cast<std::size_t>(r) * f.size.px;
    RowWeight rw = row_weight(x, f.size.px, A, f.design.elin[r], f.design.prior[r]);
    if (rw.w < 0.0) {
        if (!f.quiet)
            Rprintf(" it s i surv ph %d %d %d %lf %lf \n", f.it, s, i, rw.w, f.design.prior[r]);
        if (f.policy->floor_negative_weight) rw.w = 1e-6;
    }
    return rw;
}
// The pass keeps the general persons' gamma parts as their own entries plus
// multiples of Df (simple_gamma_parts.cpp): one frequency parameter per
// haplotype, or no gamma parts at all.
inline bool gamma_in_parts(const SimpleFit& f) {
    return !f.size.hapsurv || f.design.identity_design;
}
void person_summary_in_parts(const SimpleFit& f, PersonSummary& p, int i, int s, const double* A,
                             const GammaRowWeights& gamma_rows);
void add_to_risk_set_sums_in_parts(const SimpleFit& f, const PersonSummary& p, JumpSums& S);
void add_event_in_parts(const SimpleFit& f, const PersonSummary& p, int count, JumpSums& S);
void add_df_multiples(SimpleFit& f);
// A summary's storage for the fit's sizes and persons of at most most_rows rows.
void new_person_summary(const SimpleSizes& size, int most_rows, PersonSummary& p);
void plain_risk_sums(SimpleFit& f);
void jump_step(SimpleFit& f, int s);
void add_deferred_gamma_information(SimpleFit& f);
void finish_information(SimpleFit& f);   // I = genotype part + survival part
void iterate(SimpleFit& f);
void variance_stage(SimpleFit& f);
void parameter_outputs(SimpleFit& f);
void resampling_tests(SimpleFit& f);

#endif
