// Working state of one record-table survival fit, in a record per phase:
// the sizes and switches all phases read (FitSizes), the designs laid out at
// set-up (RecordDesign), theta and its step (RecordParameters), the genotype
// terms, one pass over the grid times (RecordPass, RiskSet), what the last
// pass keeps (LastPass), the variance stage (RecordVariance) and the
// resampling (RecordReplicates).  Each record is allocated where its phase
// starts, on the sizes, and its storage is the call's ledger's
// (toolkit/call_storage.h).
//
// Records are placed once on the grid (kit/records_schedule.h); a pass adds
// a record to the risk set at its first step and removes it after its last.
// Persons fall into three kinds:
//   - plain persons with tabulated designs (one row, or rows all equal
//     with positive priors, such as a pair listed in both orders): their
//     terms do not depend on A(t-), so they enter the step sums only
//     through running sums;
//   - general persons with tabulated designs: their pair weights change
//     with their survival, so their terms are formed at every step at risk;
//   - scanned persons (designs from calls, records that overlap, or a grid
//     out of order): their records are scanned at every step, as the table
//     stands, and their designs evaluated at every step at risk.
// Nothing of size persons x steps is kept unless the caller asks for it
// (`resid`, `iidest`).
#ifndef QUORVANE_SURVIVAL_SURVIVAL_FIT_H
#define QUORVANE_SURVIVAL_SURVIVAL_FIT_H

#include <cstddef>

#include "kit/dense_blocks.h"
#include "kit/person_rows.h"
#include "kit/records_schedule.h"
#include "kit/work_meter.h"
#include "survival/survival_row_policy.h"

enum PersonKind { PLAIN = 0, GENERAL = 1, SCANNED = 2 };

// Per-person terms of the current step, for the persons whose terms are
// formed one by one (Y_i = 0 gives rho_i = 1 and zeros elsewhere).
struct StepTerms {
    double* rho;    // rho_i = W_i / E_i
    double* Xbar;   // Xbar_i = N_i / W_i (px)
    double* Zstar;  // Zstar_i = dE_i / E_i - dW_i / W_i (np)
    double* drho;   // drho_i / dtheta (np)
    double* DX;     // DX_{k,i} = dXbar_i / dtheta_k, k < np (np x px, k-major)
    double* DA;     // DA_{k,i} = dXbar_i / dA_k(t-), k < px (px x px, k-major)
};

// Sums over the rows of one person (W, E, N and their derivatives in theta
// and in A(t-)), and the work arrays its terms are formed with.
struct PersonSums {
    PersonRowSums rows;
    double* Xtil;    // px: rho Xbar, which the terms do not keep
    vector* xrow;    // the record's xrec row
    vector* zrow;    // the record's zrec row
    vector* xh;      // x(row)
    vector* zh;      // z(row)
    double* G;       // F' d pi / d logodds (ng)
};

// Sums over the persons at risk at one step, and over its jumpers.
struct StepSums {
    double* E;    // sum Zstar_i Xbar_i' (np x px)
    double* M;    // M_k = sum rho_i (DX_ki Xbar_i' + Xbar_i DX_ki') + drho_ik Xbar_i Xbar_i' (np x px x px)
    double* T;    // T_{m,k} = sum Zstar_im DX_ki (np x np x px)
    double* Y;    // Y_k = sum rho_i Xbar_i DA_ki' (px x px x px)
    double* Rd;   // sum Zstar_i DA_ki' (px x np x px)
    double* aXj;  // sum over jumpers of rho_j Xbar_j (px)
    double* dj;   // sum over jumpers of Zstar_j (np)
    double* colj; // sum over jumpers of rho_j DX_kj + drho_jk Xbar_j (np x px, k-major)
};

// Running sums over the plain records at risk, with r = exp(z'beta):
// sum r x x', sum r z_m x, sum r z_m x x', sum r z_m z_k x (beta block).
struct PlainSums {
    double* B;   // px x px
    double* E;   // pz x px
    double* M;   // pz x px x px
    double* T;   // pz x pz x px
    // plain records at risk with x_c != 0, per column c: a column that no
    // record carries is exactly zero in the sums, whatever the rounding of
    // the additions and removals
    int* carried;  // px
};

// What the last pass keeps for the variance stage, per step s = 1 .. T-1.
struct LastPass {
    double* Uproc;  // T x np
    double* V;      // T x (px x px)
    double* R;      // T x (np x px)
    double* Ath;    // T x (px x np): A_theta accumulated through s
    double* Is;     // T x (np x np): information accumulated through s
    double* Binv;   // T x (px x px)
    double* E;      // T x (np x px)
    double* dA;     // T x px
    int* jumper;    // T: the single jumper of each step (without ties)
    double* g;      // n x ng: person genotype scores F' psi_i
};

// The persons at risk at the current step, by kind.
struct RiskSet {
    int* record;      // n: the record through which a person is at risk, -1 if none
    int* plain;       // plain persons at risk (any order), and each one's position
    int* plain_pos;
    int n_plain;
    int* general;     // general persons at risk (any order), and positions
    int* general_pos;
    int n_general;
    int* scanned_records;  // the scanned persons' records, in table order
    int n_scanned_records;
    int* scanned;     // scanned persons at risk at this step, in person order
    int n_scanned;
    int* mark;        // n: scratch flags of the scan
    int* jumpers;     // persons with an event at this step (one per event)
    int n_jumpers;
    int* jump_at;     // ties: event records of step s are jump[jump_at[s] ..]
    int* jump;
    int* single_jumper;  // without ties: the last event record at t_s, -1 if none
    int jumper;          // without ties: persists across steps and sweeps
};

// A block's share of the step sums (B, E, M, T, Y, Rd, laid out as in
// StepSums and B), in one array of person_block_width doubles.
struct PersonBlockSums {
    double *B, *E, *M, *T, *Y, *Rd;
};
struct PooledPlain;

// A block of resampling replicates, formed in one sweep over the grid.
// Per-replicate vectors are the columns of w x count arrays; a person's
// multipliers are contiguous.
struct ReplicateBlock {
    int count;       // replicates in the block
    double* xi;      // count x n: Gaussian multipliers xi_i of every replicate
    double* Bxi;     // (px x px) x count: sum of xi r x x' over plain persons at risk
    double* Exi;     // (pz x px) x count: sum of xi r z x' over the same
    double* feature; // px x (px + pz): a plain record's r x x' and r z x'
    double* J;       // px x count: sum of xi dM a Xbar over plain persons at step k
    double* D;       // px x count: D*(k) = sum of xi dM phi
    double* Q;       // pz x count: beta part of sum of xi dM q at step k
    double* Zs;      // px x count: Z*(k)
    double* Ecum;    // pz x count: beta part of sum of xi e_i through k
    double* eps;     // np x count: eps* = sum of xi epshat
    double* Astar;   // T x (px x count): A*(t_k)
    double* Ustar;   // pz x count: U*(t_k)
    double* terms;   // per person at risk but plain: dM phi (px), then dM q (pz)
    int* persons;    // those persons, in the order of their terms
    double* thread_work;  // px + np per thread
};

// Sizes and switches, set once at the start of a fit; every phase reads
// them and none writes them.
struct FitSizes {
    int T, n, nrec, px, pz, ng, np, off, nhap;
    int nlogodds;    // nhap - 1
    // the simple engine's names for the same switches (simple/simple_fit.h)
    bool betaest;    // beta estimated
    bool freqest;    // the frequency parameters gamma estimated
    bool hapsurv;    // gamma enters the survival part (freqest and not genoonly)
    bool estany;     // betaest or freqest
    bool ties;       // tied events jump together
    bool scheduled;  // the grid is sorted, so records are placed on it
    // Blocks of general persons (toolkit/threads.h): at each step those at
    // risk are taken in fixed blocks of block_persons (a size that depends
    // on the data, never on the threads), each block's sums gathered apart
    // and the blocks' sums added in block order, so the numbers do not
    // depend on how many threads form the blocks
    int threads;
    int block_persons;
};

// The designs, laid out at set-up: x and z of record k's row r at row
// rowstart[k] + r of the tables (leading dimension ntab), given by the
// caller or filled from the calls as the passes evaluate them; the kind of
// every person and the records placed on the grid.
struct RecordDesign {
    int* rowstart;
    int* pairstart;  // n: a person's first pair in `pairs` (in pairs)
    long ntab;
    double* xtab;
    double* ztab;
    bool xgiven, zgiven;  // tables given by the caller
    bool replay;          // read designs from the tables even where calls exist
    int* kind;            // n: PersonKind
    RecordSchedule sched;
    double* xbuf;         // px: x of the row last read (row_designs)
    double* zbuf;         // pz: z of the same row
};

// theta and the step in it, owned by the iterations.
struct RecordParameters {
    vector* theta;
    vector* beta;
    vector* U;
    vector* delta;
    matrix* I;
    matrix* Hinv;
    matrix* II;  // I I + lambda of the damped step
    double sumscore, maxdelt;
};

// The genotype terms that start every iteration.
struct GenotypeTerms {
    double* sigma;    // nlogodds
    double* H;        // nlogodds^2
    double* Df;       // ng: F' (f_0 .. f_{nlogodds-1}), set with the frequencies, for the
                      // rows' prior gradients
    double freq_sum;  // f_0 + .. + f_{nlogodds-1}
    vector** personscore;
};

// The working state of one pass over the grid times.
struct RecordPass {
    matrix* B;
    matrix* Binv;
    vector* dA;
    StepSums sums;
    PlainSums one;
    double* Es;     // np x px
    double* col;    // colj - M_k dA, np x px (k-major)
    double* J;      // np x np
    double* Athrun; // px x np: A_theta through the current step
    double* Aprev;  // A(t_{s-1})
    double* work_px;
    double* work_np;
    StepTerms step;
    PersonSums ps;
    // each block's sums, and each thread's own row sums and design row
    double* block_sums;     // person_block_width doubles per block
    PersonSums* thread_ps;  // threads
    double* thread_xz;      // threads x (px + pz)
};

// The variance stage: influence terms, robust variances, parameter outputs.
struct RecordVariance {
    double* Gprop;     // T x (np x px): G(k), propagation into the score
    double* e;         // n x np: e_i
    double* epart;     // n x np: e_i through the current step
    double* epshat;    // n x np: Hinv e_i
    double* Z;         // n x px: running Z_i of the residual pass
    double* scorevar;  // T x np
    double* Sqq;       // np x np: sum of q q', then the sandwich
    double* Seps;      // np x np: sum of epshat epshat'
    double* work_px2;
    double* work_pxpx;
    double* work_pxpx2;
    double* work_npnp;
    double* work_npnp2;
    double* phi_i;     // px: phi_i(k) of one person
    double* q_i;       // np: q_i(k) of one person
    double* u_i;       // np: u_i(k) of one person
    int* events;       // n: events of each person at the current step
    double* psi;       // px: psi_i(k) of one person

    // Plain persons' share of the variance sweeps (band sums included) by
    // sums over the risk set (survival_pooled.cpp) when no per-person output
    // is asked for; the other persons are visited one by one.
    bool pooled;
    PooledPlain* pool;
    int* one_by_one;   // persons who are not plain, in person order
    int n_one_by_one;
};

// The resampling of the supremum tests.
struct RecordReplicates {
    int nrep;             // nsim - 1 resampling replicates
    ReplicateBlock reps;
    double* score_floor;  // np: variances of the score at or below are rounding
};

// One fit: the call's arguments and a record per phase.
struct RecordFit {
    const SurvivalArgs* args;
    const RecordRowPolicy* policy;
    FitSizes size;
    RecordDesign design;
    RecordParameters params;
    GenotypeTerms geno;
    RiskSet risk;      // the persons at risk, walked by the pass and both variance sweeps
    RecordPass pass;
    LastPass last;     // written by the last pass, read by the variance stage
    RecordVariance var;
    RecordReplicates rep;
    ProgressReporter progress;  // to .quorvane_progress in env, when it is there
};

// The score has survival terms (beta estimated, or gamma in the survival
// part), so the variance stage propagates the survival terms into it.
inline bool score_has_survival_terms(const FitSizes& size) { return size.betaest || size.hapsurv; }

std::size_t person_block_width(const FitSizes& size);
PersonBlockSums person_block_sums_at(const FitSizes& size, double* at);

// Phases.  Past set-up they take the whole fit: each reads the call, the
// designs, the parameters and the last pass, and fills records of its own.
void set_up(RecordFit& f, const SurvivalArgs& args, const RecordRowPolicy& policy);
void iterate(RecordFit& f);
void variance_and_influence(RecordFit& f);
void parameter_outputs(const FitSizes& size, const SurvivalArgs& a, const RecordParameters& par,
                       const RecordVariance& var);
void resampling(RecordFit& f);

// Pieces of an iteration.
void frequencies_and_genotype_terms(RecordFit& f);
void person_genotype_scores(RecordFit& f);
void pass_over_jump_times(RecordFit& f, int iteration, bool last);

// Told of every plain record that comes into (sign +1) or leaves (-1) the
// risk set: the sweep's own running sums over them, kept in the fit.
struct PlainListener {
    void (*change)(RecordFit& f, int k, double sign);  // null: nothing to tell
    RecordFit* fit;
};

// The risk set: start of a sweep, then step s (records leaving after s-1 go,
// records entering at s come, scanned records are scanned, the jumpers of s
// are found).
void risk_set_start(const FitSizes& size, RiskSet& rs);
void risk_set_step(const SurvivalArgs& a, const FitSizes& size, const RecordDesign& design, RiskSet& rs,
                   int s, const PlainListener& on_plain);

// What forming a person's terms reads besides the designs: the call, the
// row policy, the sizes, beta and the genotype terms.
struct PersonTermInputs {
    const SurvivalArgs& a;
    const RecordRowPolicy& policy;
    const FitSizes& size;
    const double* beta;  // pz
    const GenotypeTerms& geno;
};
inline PersonTermInputs person_term_inputs(const RecordFit& f) {
    return PersonTermInputs{*f.args, *f.policy, f.size, f.params.beta->entries, f.geno};
}

// Person i's terms at the current step into st (at risk through record k,
// or k < 0), with A(t-) = Aprev; its rows' designs through row_designs, with
// ps's sums and vectors.
void person_terms(const PersonTermInputs& in, RecordDesign& design, PersonSums& ps, StepTerms& st, int i,
                  int k, const double* Aprev, int iteration, int s);
// x and z of record k's row r into design.xbuf and design.zbuf; rows whose
// designs come from calls are evaluated with scratch's vectors and kept in
// the tables.
void row_designs(const SurvivalArgs& a, const RecordRowPolicy& policy, const FitSizes& size,
                 RecordDesign& design, PersonSums& scratch, int k, int r);
// exp(z'beta) of a plain record, its designs left in f.design.xbuf and f.design.zbuf.
double plain_designs(RecordFit& f, int k);

// Person i at step k of the last pass: phi_i, u_i and, when the score has
// survival terms (condS: beta estimated, or gamma in the survival part),
// q_i into f.var.phi_i, f.var.u_i, f.var.q_i; returns dLambda_i.  All zero when i is not at
// risk.  count_events() adds (sign +1) or removes (-1) the step's jumpers
// in f.var.events.
double person_step(RecordFit& f, int i, int k, bool condS);
void count_events(RecordFit& f, int sign);

// These take the whole fit, as the sweeps they serve read the risk set, the
// last pass and the designs and write the variance records.
// The plain persons' share of the variance sweeps: the first sweep's
// score influence e_i and sum q q' (start, records coming and going, step k,
// end), and the second sweep's sums of squares, added at step k to var (px)
// and sv (np).
void pooled_score_start(RecordFit& f);
void pooled_score_record(RecordFit& f, int k, double sign);
void pooled_score_step(RecordFit& f, int k);
void pooled_score_end(RecordFit& f);
void pooled_variance_start(RecordFit& f);
void pooled_variance_record(RecordFit& f, int k, double sign);
// band: the step's block of the band sums, or null when they are not asked for.
void pooled_variance_step(RecordFit& f, int k, double* var, double* sv, double* band);

// Counts work units (about one multiply-add each) towards the next interrupt
// check (kit/work_meter.h).
void poll_interrupt(long work);

// count doubles at p set to zero (nothing for count <= 0).
void zero(double* p, long count);

#endif
