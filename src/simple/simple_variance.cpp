// Variance stage: iid decompositions of theta, of A(t) and of the score
// process from the per-grid stores of the last iteration, the robust
// variances, and the parameter outputs.
//
// Person i's terms at grid time l (c = dN_i(l) - dlam_i(l), dlam = Xbar' dA_l;
// all zero outside the risk set):
//   v_i(l)   = Zstar_i - Mv_l Xtil_i,  Mv_l = smat_l - prop1_l Ginv_l
//   w_i(l)   = Ginv_l Xtil_i c
//   eps_i    = sum_l v_i(l) c  (+ the genotype score),   theta_i = Iinv eps_i
//   A's term: a_i(l) = M_i(l) + dA/dtheta(l) theta_i, with the martingale part
//     carried by r(l) = Phi_l' r(l-1) + w(l), M(l) = Phi_l' (r(l-1) + w(l)),
//     Phi_l = I - pmat_l
//   score process: e_i(l) = sum_{k<=l} v_i(k) c - Icum_l theta_i (+ genotype score)
// estvar(l) = sum_i a_i(l)^2 and Svar(l) = sum_i e_i(l)^2.  When asked, the
// band sums G(l) = sum_i a_i(l) a_i(l)' and H(l) = sum_i a_i(l) beta_i' (beta_i
// beta's rows of theta_i) are formed along the same lines.
//
// A plain person with its event, if any, at its last grid time L has, for
// l < L, terms linear in its features (e x x', e z~ x', theta_i, genotype
// score) through per-grid maps (Hm, Nm, Acum below); after L its martingale
// part is only carried forward.  So the sums over plain persons are formed
// from reverse cumulative sums of the features' outer products (persons
// still at risk) and running sums of the carried terms (persons gone),
// O(n + T) in all.  The other persons' terms are formed grid time by grid
// time while they are at risk; after that only their carried martingale
// moves, and they join the same running sums of the persons gone (unless
// per-person outputs need every grid time).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"
#include "toolkit/tile_product.h"

namespace {

void clear(double* p, std::size_t n) { std::memset(p, 0, sizeof(double) * n); }

// The np x np sums of outer products u u' over the persons (Omega, OmegaIid)
// are symmetric: only the upper triangle is added, which halves the work
// with hundreds of haplotype parameters, and each entry is the same sum of
// the same products as in the full square.
// Added term by term, such a sum reads and writes the whole block once per
// term; terms held back a few at a time and added column by column
// pass over it once per batch.  Each entry still receives the same terms in
// the same order.  A term u may start at entry `from` (a genotype score,
// zero outside gamma's positions).
// Columns are independent, so they may be added side by side.
struct OuterBatch {
    double* M;
    int n, count;
    double *u, *alpha;   // outer_batch_size terms of n entries, and their weights
    int* from;
    bool threaded;
};
const int outer_batch_size = 8;

OuterBatch new_outer_batch(double* M, int n, bool threaded) {
    return OuterBatch{M, n, 0, scratch<double>(static_cast<std::size_t>(n) * outer_batch_size + 1),
                      scratch<double>(outer_batch_size), scratch<int>(outer_batch_size), threaded};
}

void flush_outer_batch(OuterBatch& b) {
    const int n = b.n;
    const double units = 0.5 * n * static_cast<double>(n) * b.count;
    parallel_for(n, 16, b.threaded && units > threads_worth_units, [&](int j) {
        double* col = b.M + static_cast<std::size_t>(n) * j;
        for (int k = 0; k < b.count; ++k) {
            if (j < b.from[k]) continue;
            const double* u = b.u + static_cast<std::size_t>(n) * k;
            const double av = b.alpha[k] * u[j];
            for (int i = b.from[k]; i <= j; ++i) col[i] += u[i] * av;
        }
    });
    b.count = 0;
}

// M += alpha u u' on entries from .. n-1 (upper triangle), u read from u[from].
void add_to_outer_batch(OuterBatch& b, double alpha, const double* u, int from) {
    double* slot = b.u + static_cast<std::size_t>(b.n) * b.count;
    for (int i = from; i < b.n; ++i) slot[i] = u[i - from];
    b.alpha[b.count] = alpha;
    b.from[b.count] = from;
    if (++b.count == outer_batch_size) flush_outer_batch(b);
}

void free_outer_batch(OuterBatch& b) {
    flush_outer_batch(b);
    call_free(b.u);
    call_free(b.alpha);
    call_free(b.from);
}

// The lower triangle from the upper one, once the sums are complete.
void fill_lower(double* M, int n) {
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) M[i + n * j] = M[j + n * i];
}

void transpose(const double* M, int n, double* out) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            out[j + n * static_cast<std::size_t>(i)] = M[i + n * static_cast<std::size_t>(j)];
}

// out = A B for n x n blocks given A' (AT) and B, each entry the sum over t
// in order, as mat_mult forms it, but with both factors read down their
// columns and four entries summed side by side.
void multiply_columns(const double* AT, const double* B, int n, double* out, bool threaded) {
    const double units = static_cast<double>(n) * n * n;
    parallel_for(n, 4, threaded && units > threads_worth_units, [&](int j) {
        const double* b = B + n * static_cast<std::size_t>(j);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const double* a0 = AT + n * static_cast<std::size_t>(i);
            const double *a1 = a0 + n, *a2 = a1 + n, *a3 = a2 + n;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int t = 0; t < n; ++t) {
                s0 += a0[t] * b[t];
                s1 += a1[t] * b[t];
                s2 += a2[t] * b[t];
                s3 += a3[t] * b[t];
            }
            out[i + n * j] = s0;
            out[i + 1 + n * j] = s1;
            out[i + 2 + n * j] = s2;
            out[i + 3 + n * j] = s3;
        }
        for (; i < n; ++i) {
            const double* a = AT + n * static_cast<std::size_t>(i);
            double s0 = 0.0;
            for (int t = 0; t < n; ++t) s0 += a[t] * b[t];
            out[i + n * j] = s0;
        }
    });
}

// out = H S H', the same sums in the same order as the sandwich of
// kit/dense_blocks.h; with hundreds of parameters its plain loops stride
// through H, these read every factor contiguously.
void sandwich_contiguous(const double* H, const double* S, int n, double* out, bool threaded) {
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    double* work = scratch<double>(3 * nn);
    double *HT = work, *HS = work + nn, *HST = work + 2 * nn;
    transpose(H, n, HT);
    multiply_columns(HT, S, n, HS, threaded);
    transpose(HS, n, HST);
    multiply_columns(HST, HT, n, out, threaded);   // (H S) H': the columns of H' are H's rows
    call_free(work);
}

// The band sums of predicted curves (`bandsums`), or none when not asked.
struct Bands {
    double* sums;   // T blocks of G (px x px) then H (px x pz); null: not formed
    int px, pz, nb; // H's columns beyond nb (beta fixed) stay 0
    double* G(int l) const { return sums + l * band_block(px, pz); }
    double* H(int l) const { return G(l) + px * px; }
};

// One person's A term a and beta's iid term th (first nb of theta_i) at l.
void add_band_terms(const Bands& b, int l, const double* a, const double* th) {
    if (!b.sums) return;
    add_outer(b.G(l), b.px, b.px, 1.0, a, a);
    add_outer(b.H(l), b.px, b.nb, 1.0, a, th);
}

// prop1[l] = sum over m = l .. T-1 of qmat[m] (I - pmat[l]) ... (I - pmat[m-1]),
// the products formed left to right: how a martingale term at grid time l
// moves the later score increments through A.  As a linear map of X,
// F_l(X) = sum_m qmat[m] X (I - pmat[l]) ... (I - pmat[m-1]) obeys
// F_l(X) = qmat[l] X + F_{l+1}(X (I - pmat[l])), so its matrix on vec(X),
// Kop_l = (I (x) qmat[l]) + Kop_{l+1} ((I - pmat[l])' (x) I), runs backward
// in linear time, and prop1[l] = F_l(I).
void form_prop1(SimpleFit& f) {
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    const int rows = np * px, cols = px * px;
    double* Kop = scratch<double>(static_cast<std::size_t>(rows) * cols);
    double* next = scratch<double>(static_cast<std::size_t>(rows) * cols);
    for (int l = T - 1; l >= 1; --l) {
        const double* Q = f.last.qmat + static_cast<std::size_t>(l) * np * px;
        const double* P = f.last.pmat + static_cast<std::size_t>(l) * px * px;
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a) {
                double* out = next + static_cast<std::size_t>(rows) * (a + px * b);
                for (int row = 0; row < rows; ++row) {
                    double val = row / np == b ? Q[row % np + np * a] : 0.0;
                    for (int d = 0; d < px; ++d) {
                        const double phi = (b == d ? 1.0 : 0.0) - P[b + px * d];
                        val += Kop[row + static_cast<std::size_t>(rows) * (a + px * d)] * phi;
                    }
                    out[row] = val;
                }
            }
        std::swap(Kop, next);
        double* R = f.var.prop1 + static_cast<std::size_t>(l) * rows;
        for (int row = 0; row < rows; ++row) {
            double sum = 0.0;
            for (int a = 0; a < px; ++a) sum += Kop[row + static_cast<std::size_t>(rows) * (a + px * a)];
            R[row] = sum;
        }
        meter_tick(static_cast<double>(rows) * cols * px);
    }
    // Handed back now rather than at the end of the call: the person sweeps
    // that follow take their own work blocks, so peak memory stays that of
    // one phase.
    call_free(Kop);
    call_free(next);
}

// Per-grid maps for the plain persons' terms, X2 = vec(x x'):
//   Acum_l = sum_{k<=l} dA_k
//   Nm_l   = sum_{k<=l} dA_k' (x) Mv_k       (Nm_l X2 = sum_k Mv_k x x' dA_k)
//   Hr_l   = Phi_l' Hr_{l-1} + K_l, K_l = dA_l' (x) Ginv_l   (carried martingale)
//   Hm_l   = Hr_l - pmat_l' K_l                (martingale part at l)
struct PlainMaps {
    double *Acum, *Nm, *Hr, *Hm;   // T blocks of px, np x px^2, px x px^2, px x px^2
};

PlainMaps form_plain_maps(SimpleFit& f) {
    const int T = f.size.T, px = f.size.px, np = f.size.np, px2 = px * px;
    PlainMaps m{scratch<double>(static_cast<std::size_t>(T) * px), scratch<double>(static_cast<std::size_t>(T) * np * px2),
                scratch<double>(static_cast<std::size_t>(T) * px * px2),
                scratch<double>(static_cast<std::size_t>(T) * px * px2)};
    double* K = scratch<double>(static_cast<std::size_t>(px) * px2);
    for (int l = 1; l < T; ++l) {
        const double* dA = f.last.dAs + static_cast<std::size_t>(l) * px;
        const double* Gi = f.last.ginvs + static_cast<std::size_t>(l) * px * px;
        const double* Mv = f.var.vmap + static_cast<std::size_t>(l) * np * px;
        const double* P = f.last.pmat + static_cast<std::size_t>(l) * px * px;
        double* Ac = m.Acum + static_cast<std::size_t>(l) * px;
        const double* Acp = m.Acum + static_cast<std::size_t>(l - 1) * px;
        for (int c = 0; c < px; ++c) Ac[c] = Acp[c] + dA[c];
        double* Nm = m.Nm + static_cast<std::size_t>(l) * np * px2;
        const double* Nmp = m.Nm + static_cast<std::size_t>(l - 1) * np * px2;
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a)
                for (int q = 0; q < np; ++q) {
                    const std::size_t at = q + np * (a + px * b);
                    Nm[at] = Nmp[at] + Mv[q + np * a] * dA[b];
                }
        if (!f.size.baseline_martingale) continue;
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a)
                for (int r = 0; r < px; ++r) K[r + px * (a + px * b)] = Gi[r + px * a] * dA[b];
        double* Hr = m.Hr + static_cast<std::size_t>(l) * px * px2;
        double* Hm = m.Hm + static_cast<std::size_t>(l) * px * px2;
        const double* Hrp = m.Hr + static_cast<std::size_t>(l - 1) * px * px2;
        for (int col = 0; col < px2; ++col)
            for (int r = 0; r < px; ++r) {
                double carried = 0.0, back = 0.0;
                for (int q = 0; q < px; ++q) {
                    const double phi = (q == r ? 1.0 : 0.0) - P[q + px * r];
                    carried += phi * Hrp[q + px * col];
                    back += P[q + px * r] * K[q + px * col];
                }
                Hr[r + px * col] = carried + K[r + px * col];
                Hm[r + px * col] = Hr[r + px * col] - back;
            }
    }
    call_free(K);  // released early, as in form_prop1
    return m;
}

// out = (I - pmat_l)' in
void phi_transpose(const SimpleFit& f, int l, const double* in, double* out) {
    const double* P = f.last.pmat + static_cast<std::size_t>(l) * f.size.px * f.size.px;
    mat_tvec(P, f.size.px, f.size.px, in, out);
    for (int c = 0; c < f.size.px; ++c) out[c] = in[c] - out[c];
}

// The genotype score of person i in the gamma positions of theta (np), when
// the frequencies are estimated; zero otherwise.
void genotype_share(const SimpleFit& f, int i, double* out) {
    for (int k = 0; k < f.size.np; ++k) out[k] = 0.0;
    if (!f.size.freqest) return;
    const double* gs = f.last.gscore + static_cast<std::size_t>(i) * f.size.ng;
    for (int q = 0; q < f.size.ng; ++q) out[f.size.off + q] = gs[q];
}

// Work vectors of the stage.
struct Work {
    double *xbar, *v, *w, *M, *carry, *tmp, *a, *run, *e, *gs, *eps, *X2, *ZX, *zt, *hx, *nx;
};

Work new_work(const SimpleFit& f) {
    const int px = f.size.px, np = f.size.np, big = std::max(px, np) * std::max(px * px, 1) + px + np;
    Work w;
    double** all[] = {&w.xbar, &w.v, &w.w, &w.M, &w.carry, &w.tmp, &w.a, &w.run,
                      &w.e, &w.gs, &w.eps, &w.X2, &w.ZX, &w.zt, &w.hx, &w.nx};
    for (double** p : all) *p = scratch<double>(big);
    return w;
}

void free_work(Work& w) {
    double* all[] = {w.xbar, w.v, w.w, w.M, w.carry, w.tmp, w.a, w.run,
                     w.e, w.gs, w.eps, w.X2, w.ZX, w.zt, w.hx, w.nx};
    for (double* p : all) call_free(p);
}

// ---- persons whose terms are formed grid time by grid time ------------------

bool closed_form(const SimpleFit& f, int i) {
    if (f.design.general[i]) return false;
    const EventGrid& g = f.grid;
    const int events = g.person_start[i + 1] - g.person_start[i];
    if (events == 0) return true;
    return events == 1 && g.person_grid[g.person_start[i]] == g.last[i];
}

bool at_risk(const SimpleFit& f, int i, int l) { return i >= f.grid.first[l]; }

// v = Zstar - Mv_l Xtil
void score_covariate(const SimpleFit& f, int l, const PersonTerms& t, double* v) {
    mat_vec(f.var.vmap + static_cast<std::size_t>(l) * f.size.np * f.size.px, f.size.np, f.size.px, t.Xtil, v);
    for (int k = 0; k < f.size.np; ++k) v[k] = t.Zstar[k] - v[k];
}

double hazard_increment(const SimpleFit& f, int l, const double* xbar) {
    const double* dA = f.last.dAs + static_cast<std::size_t>(l) * f.size.px;
    double d = 0.0;
    for (int c = 0; c < f.size.px; ++c) d += xbar[c] * dA[c];
    return d;
}

// A person's terms at the grid times it is at risk (1 .. L), formed once
// from its summaries for both sweeps below: dlam_i(l), w_i(l) and v_i(l)
// (v when the survival part has iid terms; 0 where it has none).
struct PersonSteps {
    double *dlam, *w, *v;   // T, T blocks of px, T blocks of np
};

PersonSteps new_person_steps(const SimpleFit& f) {
    return PersonSteps{scratch<double>(f.size.T), scratch<double>(static_cast<std::size_t>(f.size.T) * f.size.px),
                       scratch<double>(static_cast<std::size_t>(f.size.T) * f.size.np)};
}

// The work of person_steps, for the interrupt meter.
double person_steps_units(const SimpleFit& f, int i) {
    const int px = f.size.px, np = f.size.np;
    // at risk at grid times 1 .. last[i]
    return f.grid.last[i] * static_cast<double>(f.design.nrows[i]) * (px + np) * (px + np);
}

void person_steps(const SimpleFit& f, int i, Work& w, const PersonSteps& st, PersonSummary& p) {
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    for (int l = 1; l < T; ++l) {
        if (!at_risk(f, i, l)) continue;
        const int k = events_at(f.grid, i, l);
        const PersonTerms t = person_terms(f, i, l, w.xbar, p, w.tmp);
        const double dlam = hazard_increment(f, l, t.Xbar);
        double* wl = st.w + static_cast<std::size_t>(l) * px;
        st.dlam[l] = dlam;
        mat_vec(f.last.ginvs + static_cast<std::size_t>(l) * px * px, px, px, t.Xtil, wl);
        for (int c = 0; c < px; ++c) wl[c] *= k - dlam;
        if (f.size.iidcond) score_covariate(f, l, t, st.v + static_cast<std::size_t>(l) * np);
    }
}

// What a person formed time by time adds to the sums over persons, kept
// until they are added in person order: its events' v (Omega takes k v v'
// for k events at a grid time) and A's term a_i(l) at l = 1 .. end - 1.
struct PersonShares {
    double* v;      // events blocks of np
    int* count;     // the events at each of those grid times
    int events;
    double* a;      // T blocks of px
    int end;
};

// eps_i of a person formed time by time, its events' v into its shares.
void direct_eps(const SimpleFit& f, int i, Work& w, const PersonSteps& st, PersonShares& keep) {
    const int np = f.size.np;
    clear(w.eps, np);
    keep.events = 0;
    if (f.size.iidcond)
        for (int l = 1; l < f.size.T; ++l) {
            if (!at_risk(f, i, l)) continue;
            const int k = events_at(f.grid, i, l);
            const double* v = st.v + static_cast<std::size_t>(l) * np;
            const double c = k - st.dlam[l];
            for (int q = 0; q < np; ++q) w.eps[q] += c * v[q];
            if (k > 0) {
                std::memcpy(keep.v + static_cast<std::size_t>(keep.events) * np, v, sizeof(double) * np);
                keep.count[keep.events++] = k;
            }
        }
    if (f.size.freqest && f.size.T > 1) {
        genotype_share(f, i, w.gs);
        for (int q = 0; q < np; ++q) w.eps[q] += w.gs[q];
    }
}

// Where a person's terms go once it has left the risk set: the carried
// martingale r (px) and u = run + genotype score (np) at its last grid time,
// per person, which join the running sums of the persons gone (as the plain
// persons' do) instead of being carried grid time by grid time to the end.
// Not used when per-person outputs (iidest, resid) need every grid time.
struct Departures {
    double *carry, *u;   // null: every grid time is visited
};

// A's and the score process's terms of a person formed time by time: A's
// into its shares, the score process's squares into Svar (persons formed
// one at a time only), and the requested outputs; up to its last grid time
// L only when its departure is recorded.
void direct_terms(const SimpleFit& f, int i, Work& w, const PersonSteps& st, PersonShares& keep,
                  const Departures& gone) {
    const SurvivalArgs& a = *f.a;
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    const int L = at_risk(f, i, 1) ? f.grid.last[i] : 0;
    const double* th = f.var.thetai + static_cast<std::size_t>(i) * np;
    genotype_share(f, i, w.gs);
    clear(w.carry, px);
    clear(w.run, np);
    clear(w.w, px);
    const int end = gone.carry ? L + 1 : T;
    keep.end = end;
    for (int l = 1; l < end; ++l) {
        const int k = events_at(f.grid, i, l);
        // the steps are formed while the person is at risk (l <= L), and 0 after
        const bool in = l <= L;
        const double dlam = in ? st.dlam[l] : 0.0;
        const double* wl = in ? st.w + static_cast<std::size_t>(l) * px : w.w;
        const double* v = st.v + static_cast<std::size_t>(l) * np;
        clear(w.a, px);
        if (f.size.baseline_martingale) {
            for (int c = 0; c < px; ++c) w.tmp[c] = w.carry[c] + wl[c];
            phi_transpose(f, l, w.tmp, w.a);
            phi_transpose(f, l, w.carry, w.tmp);
            for (int c = 0; c < px; ++c) w.carry[c] = w.tmp[c] + wl[c];
        }
        if (!f.size.bothfixed) {
            const double* dAdt = f.last.dadtheta + static_cast<std::size_t>(l) * px * np;
            for (int q = 0; q < np; ++q)
                for (int c = 0; c < px; ++c) w.a[c] += dAdt[c + px * q] * th[q];
        }
        std::memcpy(keep.a + static_cast<std::size_t>(l) * px, w.a, sizeof(double) * px);
        if (*a.iidflag == 1)
            for (int c = 0; c < px; ++c) a.iidest[l + T * (c + px * i)] = w.a[c];
        if (f.size.iidcond && in)
            for (int q = 0; q < np; ++q) w.run[q] += (k - dlam) * v[q];
        if (f.size.svar_needed) {
            mat_vec(f.last.Icum + static_cast<std::size_t>(l) * np * np, np, np, th, w.e);
            double* sv = f.var.Svar + static_cast<std::size_t>(l) * np;
            for (int q = 0; q < np; ++q) {
                const double e = w.run[q] - w.e[q] + w.gs[q];
                sv[q] += e * e;
            }
        }
        if (*a.residflag == 1) a.resid[l + T * i] = k - dlam;
    }
    if (!gone.carry) return;
    std::memcpy(gone.carry + static_cast<std::size_t>(i) * px, w.carry, sizeof(double) * px);
    for (int q = 0; q < np; ++q) gone.u[static_cast<std::size_t>(i) * np + q] = w.run[q] + w.gs[q];
}

// ---- plain persons in closed form -------------------------------------------

// The plain person's quantities: x, z~, e, X2 = vec(x x'), ZX = vec(z~ x')
// (beta's rows of z~ x'; the others are zero).
struct PlainPerson {
    const double* x;
    double e;
    int L, delta;
};

PlainPerson plain_person(SimpleFit& f, int i, Work& w) {
    const int px = f.size.px;
    PlainPerson p{row_x(f, i), f.design.elin[f.design.firstrow[i]], f.grid.last[i], 0};
    if (p.L > 0) p.delta = events_at(f.grid, i, p.L);
    plain_zstar(f, i, w.zt);
    for (int b = 0; b < px; ++b) {
        for (int a2 = 0; a2 < px; ++a2) w.X2[a2 + px * b] = p.x[a2] * p.x[b];
        for (int q = 0; q < f.size.nb; ++q) w.ZX[q + f.size.nb * b] = w.zt[q] * p.x[b];
    }
    return p;
}

// run(L) = delta v(L) - e z~ (x' Acum_L) + e Nm_L X2, the person's score-process
// term at its last grid time (zero when never at risk), into w.run.
void plain_run(SimpleFit& f, const PlainPerson& p, const PlainMaps& m, Work& w) {
    const int px = f.size.px, np = f.size.np, px2 = px * px;
    clear(w.run, np);
    if (!f.size.iidcond || p.L == 0) return;
    const int L = p.L;
    mat_vec(m.Nm + static_cast<std::size_t>(L) * np * px2, np, px2, w.X2, w.nx);
    const double* Ac = m.Acum + static_cast<std::size_t>(L) * px;
    double xa = 0.0;
    for (int c = 0; c < px; ++c) xa += p.x[c] * Ac[c];
    for (int q = 0; q < np; ++q) w.run[q] = p.e * (w.nx[q] - w.zt[q] * xa);
    if (p.delta) {
        mat_vec(f.var.vmap + static_cast<std::size_t>(L) * np * px, np, px, p.x, w.v);
        for (int q = 0; q < np; ++q) w.run[q] += w.zt[q] - w.v[q];
    }
}

// At the person's last grid time L: a(L) into w.a, the carried martingale
// r(L) into w.carry.
void plain_exit_terms(SimpleFit& f, const PlainPerson& p, const PlainMaps& m, const double* th,
                      Work& w) {
    const int px = f.size.px, np = f.size.np, px2 = px * px, L = p.L;
    clear(w.a, px);
    clear(w.carry, px);
    if (f.size.baseline_martingale && L > 0) {
        mat_vec(m.Hm + static_cast<std::size_t>(L) * px * px2, px, px2, w.X2, w.hx);
        for (int c = 0; c < px; ++c) w.a[c] = -p.e * w.hx[c];
        mat_vec(m.Hr + static_cast<std::size_t>(L) * px * px2, px, px2, w.X2, w.hx);
        for (int c = 0; c < px; ++c) w.carry[c] = -p.e * w.hx[c];
        if (p.delta) {
            mat_vec(f.last.ginvs + static_cast<std::size_t>(L) * px * px, px, px, p.x, w.w);
            phi_transpose(f, L, w.w, w.tmp);
            for (int c = 0; c < px; ++c) {
                w.a[c] += w.tmp[c];
                w.carry[c] += w.w[c];
            }
        }
    }
    if (!f.size.bothfixed && L > 0) {
        const double* dAdt = f.last.dadtheta + static_cast<std::size_t>(L) * px * np;
        for (int q = 0; q < np; ++q)
            for (int c = 0; c < px; ++c) w.a[c] += dAdt[c + px * q] * th[q];
    }
}

// iidest and resid rows of a plain person, grid time by grid time.
void plain_outputs(SimpleFit& f, int i, const PlainPerson& p, const PlainMaps& m,
                   const double* th, Work& w) {
    const SurvivalArgs& a = *f.a;
    const int T = f.size.T, px = f.size.px, np = f.size.np, px2 = px * px;
    plain_exit_terms(f, p, m, th, w);
    for (int l = 1; l < T; ++l) {
        double* out = w.tmp;   // A's term at l
        double dlam = 0.0;
        if (l < p.L) {
            clear(out, px);
            if (f.size.baseline_martingale) {
                mat_vec(m.Hm + static_cast<std::size_t>(l) * px * px2, px, px2, w.X2, w.hx);
                for (int c = 0; c < px; ++c) out[c] = -p.e * w.hx[c];
            }
            dlam = p.e * hazard_increment(f, l, p.x);
        } else if (l == p.L) {
            std::memcpy(out, w.a, sizeof(double) * px);
            dlam = p.e * hazard_increment(f, l, p.x);
        } else {
            if (f.size.baseline_martingale) {
                phi_transpose(f, l, w.carry, w.hx);
                std::memcpy(w.carry, w.hx, sizeof(double) * px);
            }
            std::memcpy(out, w.carry, sizeof(double) * px);
        }
        if (l != p.L && !f.size.bothfixed) {
            const double* dAdt = f.last.dadtheta + static_cast<std::size_t>(l) * px * np;
            for (int q = 0; q < np; ++q)
                for (int c = 0; c < px; ++c) out[c] += dAdt[c + px * q] * th[q];
        }
        if (*a.iidflag == 1)
            for (int c = 0; c < px; ++c) a.iidest[l + T * (c + px * i)] = out[c];
        if (*a.residflag == 1)
            a.resid[l + T * i] = (l == p.L ? p.delta : 0) - (l <= p.L ? dlam : 0.0);
    }
    meter_tick(static_cast<double>(T) * px * px2);
}

// Features of a plain person at risk: omega = (e X2, theta_i) and, when the
// score process's variance is wanted, (e ZX, genotype score) after them; the
// terms at a grid time it is still at risk after are a = La_l omega and
// e = Le_l omega.
int feature_width(const SimpleFit& f) {
    const int base = f.size.px * f.size.px + f.size.np;
    return f.size.svar_needed ? base + f.size.nb * f.size.px + (f.size.freqest ? f.size.ng : 0) : base;
}

void plain_features(const SimpleFit& f, int i, const PlainPerson& p, const double* th,
                    const Work& w, double* omega) {
    const int px2 = f.size.px * f.size.px, nbx = f.size.nb * f.size.px, np = f.size.np;
    for (int u = 0; u < px2; ++u) omega[u] = p.e * w.X2[u];
    for (int q = 0; q < np; ++q) omega[px2 + q] = th[q];
    if (!f.size.svar_needed) return;
    for (int u = 0; u < nbx; ++u) omega[px2 + np + u] = p.e * w.ZX[u];
    if (!f.size.freqest) return;
    const double* gs = f.last.gscore + static_cast<std::size_t>(i) * f.size.ng;
    for (int q = 0; q < f.size.ng; ++q) omega[px2 + np + nbx + q] = gs[q];
}

// M += u v' for an r x c block, slices of its columns side by side when
// threaded (each entry as add_outer forms it).
void add_outer_by_columns(double* M, int r, int c, const double* u, const double* v, bool threaded) {
    const int slice = 32;
    const bool parallel = threaded && static_cast<double>(r) * c > threads_worth_units;
    parallel_for((c + slice - 1) / slice, 1, parallel, [&](int t) {
        const int j0 = slice * t, j1 = std::min(c, j0 + slice);
        add_outer(M + static_cast<std::size_t>(r) * j0, r, j1 - j0, 1.0, u, v + j0);
    });
}

// diag(L Om L') for an r x d map L and a d x d block Om; LO is r x d work.
void add_quadratic_diagonal(const double* Lm, int r, int d, const double* Om, double* LO,
                            double* out, bool threaded) {
    multiply_tiled(r, d, d, Lm, Om, LO, threaded);
    for (int c = 0; c < r; ++c) {
        double s = 0.0;
        for (int u = 0; u < d; ++u) s += LO[c + r * u] * Lm[c + r * u];
        out[c] += s;
    }
}

// The rest of L Om L' beyond its diagonal, and L Om's columns from col on
// (nb of them), after add_quadratic_diagonal left L Om in LO: the at-risk
// persons' share of G and H.
void add_band_quadratic(const Bands& b, int l, const double* Lm, int d, const double* LO,
                        int col) {
    if (!b.sums) return;
    const int r = b.px;
    double* G = b.G(l);
    for (int c2 = 0; c2 < r; ++c2)
        for (int c = 0; c < r; ++c) {
            double s = 0.0;
            for (int u = 0; u < d; ++u) s += LO[c + r * u] * Lm[c2 + r * u];
            G[c + r * c2] += s;
        }
    double* H = b.H(l);
    for (int m = 0; m < b.nb; ++m)
        for (int c = 0; c < r; ++c) H[c + r * m] += LO[c + r * (col + m)];
}

// Persons still at risk after l: their share of V(l) and Svar(l) from the
// reverse cumulative sum of omega omega', one backward sweep over the grid.
void plain_at_risk_shares(SimpleFit& f, const PlainMaps& m, const bool* closed, Work& w,
                          double* V, const Bands& bands) {
    const int T = f.size.T, px = f.size.px, np = f.size.np, nb = f.size.nb, px2 = px * px, nbx = nb * px;
    const int d = feature_width(f);
    const EventGrid& g = f.grid;
    double* Om = scratch<double>(static_cast<std::size_t>(d) * d);
    double* omega = scratch<double>(d);
    double* La = scratch<double>(static_cast<std::size_t>(px) * d);
    double* Le = scratch<double>(static_cast<std::size_t>(np) * d);
    double* LO = scratch<double>(static_cast<std::size_t>(std::max(px, np)) * d);
    for (int l = T - 2; l >= 1; --l) {
        // persons whose last grid time is l+1 are at risk after l
        for (int i = g.first[l + 1]; i < g.first[l + 2]; ++i) {
            if (!closed[i]) continue;
            const PlainPerson p = plain_person(f, i, w);
            plain_features(f, i, p, f.var.thetai + static_cast<std::size_t>(i) * np, w, omega);
            add_outer_by_columns(Om, d, d, omega, omega, f.threaded);
            meter_tick(static_cast<double>(d) * d);
        }
        // La_l = (-Hm_l, dA/dtheta_l, 0, 0)
        clear(La, static_cast<std::size_t>(px) * d);
        if (f.size.baseline_martingale) {
            const double* Hm = m.Hm + static_cast<std::size_t>(l) * px * px2;
            for (int u = 0; u < px * px2; ++u) La[u] = -Hm[u];
        }
        if (!f.size.bothfixed)
            std::memcpy(La + static_cast<std::size_t>(px) * px2,
                        f.last.dadtheta + static_cast<std::size_t>(l) * px * np,
                        sizeof(double) * px * np);
        add_quadratic_diagonal(La, px, d, Om, LO, V + static_cast<std::size_t>(l) * px, f.threaded);
        add_band_quadratic(bands, l, La, d, LO, px2);
        if (!f.size.svar_needed) continue;
        // Le_l = (Nm_l, -Icum_l, -(Acum_l' (x) I) on beta's rows, genotype placement)
        clear(Le, static_cast<std::size_t>(np) * d);
        const double* Dc = f.last.Icum + static_cast<std::size_t>(l) * np * np;
        for (int u = 0; u < np * np; ++u) Le[np * px2 + u] = -Dc[u];
        if (f.size.iidcond) {
            std::memcpy(Le, m.Nm + static_cast<std::size_t>(l) * np * px2,
                        sizeof(double) * np * px2);
            const double* Ac = m.Acum + static_cast<std::size_t>(l) * px;
            for (int a = 0; a < px; ++a)
                for (int q = 0; q < nb; ++q) Le[q + np * (px2 + np + q + nb * a)] = -Ac[a];
        }
        if (f.size.freqest)
            for (int q = 0; q < f.size.ng; ++q) Le[(f.size.off + q) + np * (px2 + np + nbx + q)] = 1.0;
        add_quadratic_diagonal(Le, np, d, Om, LO, f.var.Svar + static_cast<std::size_t>(l) * np,
                               f.threaded);
    }
    // released early, as in form_prop1
    call_free(Om);
    call_free(omega);
    call_free(La);
    call_free(Le);
    call_free(LO);
}

// Running sums of the persons gone (and of those never at risk): r r',
// r theta', theta theta', and for the score process's variance u u' and
// u theta' with u = run(L) + genotype score.
struct GoneSums {
    double *RR, *Rth, *Tth, *UU, *Uth;
};

void add_gone(const SimpleFit& f, GoneSums& s, const double* r, const double* u,
              const double* th) {
    const int px = f.size.px, np = f.size.np;
    add_outer(s.RR, px, px, 1.0, r, r);
    add_outer(s.Rth, px, np, 1.0, r, th);
    add_outer_by_columns(s.Tth, np, np, th, th, f.threaded);
    if (!f.size.svar_needed) return;
    add_outer_by_columns(s.UU, np, np, u, u, f.threaded);
    add_outer_by_columns(s.Uth, np, np, u, th, f.threaded);
}

// A person whose terms were formed time by time joins the persons gone
// after its last grid time.
void add_departed(const SimpleFit& f, GoneSums& s, const Departures& d, int i) {
    add_gone(f, s, d.carry + static_cast<std::size_t>(i) * f.size.px,
             d.u + static_cast<std::size_t>(i) * f.size.np,
             f.var.thetai + static_cast<std::size_t>(i) * f.size.np);
}

// diag(R + B S' + S B' + B Tt B') for r x r R, S = Rth (r x q), B (r x q),
// given BT = B Tt.
void add_carried_diagonal(int r, int q, const double* R, const double* S, const double* B,
                          const double* BT, double sign, double* out) {
    for (int c = 0; c < r; ++c) {
        double s = R[c + r * c];
        for (int k = 0; k < q; ++k) {
            s += 2.0 * sign * S[c + r * k] * B[c + r * k];
            s += BT[c + r * k] * B[c + r * k];
        }
        out[c] += s;
    }
}

// The gone persons' share of G and H, their terms being a = r + B theta:
// R + B S' + S B' + B Tt B' and S + B Tt on beta's columns (S = Rth, r x q),
// given BT = B Tt.
void add_band_carried(const Bands& b, int l, int q, const double* R, const double* S,
                      const double* B, const double* Tt, const double* BT) {
    if (!b.sums) return;
    const int r = b.px;
    double* G = b.G(l);
    double* H = b.H(l);
    for (int c2 = 0; c2 < r; ++c2)
        for (int c = 0; c < r; ++c) {
            double s = R[c + r * c2];
            for (int k = 0; k < q; ++k) {
                s += S[c + r * k] * B[c2 + r * k] + B[c + r * k] * S[c2 + r * k];
                s += BT[c + r * k] * B[c2 + r * k];
            }
            G[c + r * c2] += s;
        }
    // beta's few columns summed from S on, as H has always been
    for (int m = 0; m < b.nb; ++m)
        for (int c = 0; c < r; ++c) {
            double s = S[c + r * m];
            for (int j = 0; j < q; ++j) s += B[c + r * j] * Tt[j + q * m];
            H[c + r * m] += s;
        }
}

// Persons at their last grid time and after: forward over the grid.
void plain_gone_shares(SimpleFit& f, const PlainMaps& m, const bool* closed, Work& w,
                       double* V, const Bands& bands, const Departures& departed) {
    const int T = f.size.T, px = f.size.px, np = f.size.np;
    const EventGrid& g = f.grid;
    GoneSums s{scratch<double>(px * px), scratch<double>(px * np), scratch<double>(np * np), scratch<double>(np * np), scratch<double>(np * np)};
    double* work = scratch<double>(static_cast<std::size_t>(px) * std::max(px, np) + 1);
    double* zero = scratch<double>(px);
    double* u = scratch<double>(np);
    double* BT = scratch<double>(static_cast<std::size_t>(f.size.svar_needed ? np : px) * np);   // B Tth
    for (int i = 0; i < g.first[1] && i < f.size.n; ++i) {   // never at risk
        if (!closed[i]) {
            if (departed.carry) add_departed(f, s, departed, i);
            continue;
        }
        genotype_share(f, i, u);
        add_gone(f, s, zero, u, f.var.thetai + static_cast<std::size_t>(i) * np);
    }
    for (int l = 1; l < T; ++l) {
        if (f.size.baseline_martingale) {
            // RR = Phi' RR Phi, Rth = Phi' Rth
            const double* P = f.last.pmat + static_cast<std::size_t>(l) * px * px;
            for (int col = 0; col < px; ++col) phi_transpose(f, l, s.RR + px * col, work + px * col);
            for (int r = 0; r < px; ++r)
                for (int c = 0; c < px; ++c) {
                    double v = 0.0;
                    for (int q = 0; q < px; ++q)
                        v += work[r + px * q] * ((q == c ? 1.0 : 0.0) - P[q + px * c]);
                    s.RR[r + px * c] = v;
                }
            for (int col = 0; col < np; ++col) {
                phi_transpose(f, l, s.Rth + px * col, work);
                std::memcpy(s.Rth + px * col, work, sizeof(double) * px);
            }
        }
        const double* Dth = f.last.dadtheta + static_cast<std::size_t>(l) * px * np;
        multiply_tiled(px, np, np, Dth, s.Tth, BT, f.threaded);
        add_carried_diagonal(px, np, s.RR, s.Rth, Dth, BT, 1.0,
                             V + static_cast<std::size_t>(l) * px);
        add_band_carried(bands, l, np, s.RR, s.Rth, Dth, s.Tth, BT);
        const double* Dc = f.last.Icum + static_cast<std::size_t>(l) * np * np;
        if (f.size.svar_needed) multiply_tiled(np, np, np, Dc, s.Tth, BT, f.threaded);
        if (f.size.svar_needed)
            add_carried_diagonal(np, np, s.UU, s.Uth, Dc, BT, -1.0,
                                 f.var.Svar + static_cast<std::size_t>(l) * np);
        for (int i = g.first[l]; i < g.first[l + 1]; ++i) {
            if (!closed[i]) {
                if (departed.carry) add_departed(f, s, departed, i);
                continue;
            }
            const double* th = f.var.thetai + static_cast<std::size_t>(i) * np;
            const PlainPerson p = plain_person(f, i, w);
            plain_exit_terms(f, p, m, th, w);
            double* Vl = V + static_cast<std::size_t>(l) * px;
            for (int c = 0; c < px; ++c) Vl[c] += w.a[c] * w.a[c];
            add_band_terms(bands, l, w.a, th);
            plain_run(f, p, m, w);
            genotype_share(f, i, w.gs);
            for (int q = 0; q < np; ++q) u[q] = w.run[q] + w.gs[q];
            if (f.size.svar_needed) {
                mat_vec(Dc, np, np, th, w.e);
                double* sv = f.var.Svar + static_cast<std::size_t>(l) * np;
                for (int q = 0; q < np; ++q) sv[q] += (u[q] - w.e[q]) * (u[q] - w.e[q]);
            }
            add_gone(f, s, w.carry, u, th);
        }
        meter_tick(static_cast<double>(px + np) * (px + np) * (px + np));
    }
    for (double* p : {s.RR, s.Rth, s.Tth, s.UU, s.Uth, work, zero, u, BT}) call_free(p);
}

// ---- the persons' shares of the sums, in person order -----------------------

// A closed-form (plain) person's eps_i, its event's v into Omega.
void closed_person_eps(SimpleFit& f, int i, const PlainMaps& maps, Work& w, OuterBatch& omega) {
    const int np = f.size.np, px = f.size.px;
    const PlainPerson p = plain_person(f, i, w);
    plain_run(f, p, maps, w);
    for (int q = 0; q < np; ++q) w.eps[q] = w.run[q];
    if (f.size.iidcond && p.delta) {
        mat_vec(f.var.vmap + static_cast<std::size_t>(p.L) * np * px, np, px, p.x, w.v);
        for (int q = 0; q < np; ++q) w.v[q] = w.zt[q] - w.v[q];
        add_to_outer_batch(omega, 1.0, w.v, 0);
    }
    if (f.size.freqest && f.size.T > 1) {
        genotype_share(f, i, w.gs);
        for (int q = 0; q < np; ++q) w.eps[q] += w.gs[q];
    }
}

// theta_i = Iinv eps_i, and beta's rows of it when asked.
void person_theta(const SimpleFit& f, int i, const double* eps) {
    const SurvivalArgs& a = *f.a;
    const int np = f.size.np;
    double* th = f.var.thetai + static_cast<std::size_t>(i) * np;
    if (!f.size.bothfixed) mat_vec(f.Iinv.entries, np, np, eps, th);
    if (*a.iidflag == 1 && f.size.betaest && f.size.T > 1)
        for (int m = 0; m < f.size.pz; ++m) a.iidbeta[i + f.size.n * m] = th[m];
}

// Person i's genotype score into Omega.
void add_genotype_score(const SimpleFit& f, int i, OuterBatch& omega) {
    if (f.size.freqest && f.size.T > 1)
        add_to_outer_batch(omega, 1.0, f.last.gscore + static_cast<std::size_t>(i) * f.size.ng, f.size.off);
}

// theta_i theta_i' into OmegaIid.
void add_theta_outer(const SimpleFit& f, int i, OuterBatch& omega_iid) {
    if (!f.size.bothfixed && f.size.T > 1)
        add_to_outer_batch(omega_iid, 1.0, f.var.thetai + static_cast<std::size_t>(i) * f.size.np, 0);
}

// A person formed time by time leaves its events' v for Omega and its A
// terms for V and the band sums; th is its theta_i.
void add_shares(const SimpleFit& f, const PersonShares& keep, OuterBatch& omega, double* V,
                const Bands& bands, const double* th) {
    const int np = f.size.np, px = f.size.px;
    for (int e = 0; e < keep.events; ++e)
        add_to_outer_batch(omega, keep.count[e], keep.v + static_cast<std::size_t>(e) * np, 0);
    for (int l = 1; l < keep.end; ++l) {
        const double* a = keep.a + static_cast<std::size_t>(l) * px;
        for (int c = 0; c < px; ++c) V[static_cast<std::size_t>(l) * px + c] += a[c] * a[c];
        add_band_terms(bands, l, a, th);
    }
}

// The work arrays of one thread forming persons time by time.
struct PersonSlot {
    Work w;
    PersonSteps steps;
};

// With many haplotype parameters a person formed time by time costs work in
// proportion to them at every grid time it is at risk; this many such
// persons are formed side by side before their shares are added.  A chunk
// ends also at this many closed-form persons, whose theta_i = Iinv eps_i
// (np^2 each) are formed side by side too.
const int chunk_persons = 64;
const int chunk_closed = 256;

PersonShares* new_chunk_shares(const SimpleFit& f, int chunk) {
    int most_events = 0;
    for (int i = 0; i < f.size.n; ++i)
        most_events = std::max(most_events, f.grid.person_start[i + 1] - f.grid.person_start[i]);
    PersonShares* shares = scratch<PersonShares>(chunk);
    for (int q = 0; q < chunk; ++q)
        shares[q] = PersonShares{scratch<double>(static_cast<std::size_t>(most_events) * f.size.np + 1),
                                 scratch<int>(most_events + 1), 0,
                                 scratch<double>(static_cast<std::size_t>(f.size.T) * f.size.px + 1), 0};
    return shares;
}

void free_chunk_shares(PersonShares* shares, int chunk) {
    for (int q = 0; q < chunk; ++q) {
        call_free(shares[q].v);
        call_free(shares[q].count);
        call_free(shares[q].a);
    }
    call_free(shares);
}

// Person i formed time by time on a thread: its steps, eps_i, theta_i, its
// per-person outputs and its shares of the sums.
void general_person(SimpleFit& f, int i, PersonSlot& slot, PersonSummary& summary,
                    PersonShares& keep, const Departures& gone) {
    person_steps(f, i, slot.w, slot.steps, summary);
    direct_eps(f, i, slot.w, slot.steps, keep);
    person_theta(f, i, slot.w.eps);
    direct_terms(f, i, slot.w, slot.steps, keep, gone);
}

}  // namespace

VarianceState new_variance_state(int T, int np, int px, int n) {
    if (T < 1 || np < 0 || px < 0 || n < 0)
        Rf_error("simple fit: variance state of impossible sizes (T %d, np %d, px %d, n %d)", T, np,
                 px, n);
    const std::size_t t = T;
    VarianceState v{};
    v.Omega = *new_matrix(np, np);
    v.OmegaIid = *new_matrix(np, np);
    v.Vs = *new_matrix(np, np);
    v.Svar = scratch<double>(t * np);
    v.prop1 = scratch<double>(t * np * px);
    v.vmap = scratch<double>(t * np * px);
    v.thetai = scratch<double>(static_cast<std::size_t>(n) * np);
    return v;
}

void variance_stage(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int T = f.size.T, n = f.size.n, px = f.size.px, np = f.size.np, pz = f.size.pz;
    f.var = new_variance_state(T, np, px, n);
    double* V = scratch<double>(static_cast<std::size_t>(T) * px);
    Work w = new_work(f);
    const Bands bands{wants_band_sums(a) ? a.bandsums : nullptr, px, pz, f.size.nb};
    if (bands.sums) clear(bands.sums, static_cast<std::size_t>(T) * band_block(px, pz));

    if (f.size.iidcond) {
        form_prop1(f);
        for (int l = 1; l < T; ++l) {
            // Mv_l = smat_l - prop1_l Ginv_l
            const double* S = f.last.smats + static_cast<std::size_t>(l) * np * px;
            const double* R = f.var.prop1 + static_cast<std::size_t>(l) * np * px;
            const double* Gi = f.last.ginvs + static_cast<std::size_t>(l) * px * px;
            double* Mv = f.var.vmap + static_cast<std::size_t>(l) * np * px;
            for (int c = 0; c < px; ++c)
                for (int q = 0; q < np; ++q) {
                    double s = 0.0;
                    for (int b = 0; b < px; ++b) s += R[q + np * b] * Gi[b + px * c];
                    Mv[q + np * c] = S[q + np * c] - s;
                }
        }
    }
    const PlainMaps maps = form_plain_maps(f);
    for (int l = 1; l < T; ++l) a.est[l] = a.estvar[l] = a.estvar2[l] = a.scoreproc[l] = a.times[l];
    bool* closed = scratch<bool>(n + 1);
    for (int i = 0; i < n; ++i) closed[i] = closed_form(f, i);
    // per-person outputs need every person's terms at every grid time
    const bool every_time = *a.iidflag == 1 || *a.residflag == 1;
    const Departures departed =
        every_time ? Departures{nullptr, nullptr}
                   : Departures{scratch<double>(static_cast<std::size_t>(n) * px),
                                scratch<double>(static_cast<std::size_t>(n) * np)};

    // eps_i and theta_i = Iinv eps_i; Omega from the events' v v' and the
    // genotype scores
    OuterBatch omega = new_outer_batch(f.var.Omega.entries, np, f.threaded);
    OuterBatch omega_iid = new_outer_batch(f.var.OmegaIid.entries, np, f.threaded);
    // the general persons a chunk at a time, side by side unless Svar, which
    // their terms add to as they are formed, is wanted
    const int slots_used = f.threaded && !f.size.svar_needed ? f.threads : 1;
    const int chunk = slots_used > 1 ? chunk_persons : 1;
    PersonSlot* slots = scratch<PersonSlot>(slots_used);
    for (int t = 0; t < slots_used; ++t) slots[t] = PersonSlot{new_work(f), new_person_steps(f)};
    PersonShares* shares = new_chunk_shares(f, chunk);
    int* members = scratch<int>(chunk);
    const int closed_chunk = slots_used > 1 ? chunk_closed : 1;
    int* closed_members = scratch<int>(closed_chunk);
    double* closed_eps = scratch<double>(static_cast<std::size_t>(closed_chunk) * np);
    for (int next = 0; next < n;) {
        int count = 0, closed_count = 0, stop = next;
        double units = 0.0;
        for (; stop < n && count < chunk && closed_count < closed_chunk; ++stop) {
            if (closed[stop]) {
                ++closed_count;
                continue;
            }
            members[count++] = stop;
            units += person_steps_units(f, stop);
        }
        parallel_for(count, 1, slots_used > 1 && units > threads_worth_units, [&](int q) {
            const int t = thread_slot();
            general_person(f, members[q], slots[t], thread_summary(f, t), shares[q], departed);
        });
        meter_tick(units);
        // V(l) = sum_i a_i(l)^2 and the sums of outer products take the
        // persons in order; the plain persons' shares of V come below
        closed_count = 0;
        for (int i = next, q = 0; i < stop; ++i) {
            if (closed[i]) {
                closed_person_eps(f, i, maps, w, omega);
                std::memcpy(closed_eps + static_cast<std::size_t>(closed_count) * np, w.eps,
                            sizeof(double) * np);
                closed_members[closed_count++] = i;
            } else {
                add_shares(f, shares[q++], omega, V, bands, f.var.thetai + static_cast<std::size_t>(i) * np);
            }
            add_genotype_score(f, i, omega);
        }
        const double theta_units = static_cast<double>(closed_count) * np * np;
        parallel_for(closed_count, 8, slots_used > 1 && theta_units > threads_worth_units, [&](int q) {
            person_theta(f, closed_members[q], closed_eps + static_cast<std::size_t>(q) * np);
        });
        meter_tick(theta_units);
        for (int i = next; i < stop; ++i) add_theta_outer(f, i, omega_iid);
        next = stop;
    }
    call_free(closed_eps);
    call_free(closed_members);
    for (int t = 0; t < slots_used; ++t) {
        free_work(slots[t].w);
        for (double* p : {slots[t].steps.dlam, slots[t].steps.w, slots[t].steps.v}) call_free(p);
    }
    free_chunk_shares(shares, chunk);
    call_free(slots);
    call_free(members);
    free_outer_batch(omega);
    free_outer_batch(omega_iid);
    fill_lower(f.var.Omega.entries, np);
    fill_lower(f.var.OmegaIid.entries, np);
    plain_at_risk_shares(f, maps, closed, w, V, bands);
    plain_gone_shares(f, maps, closed, w, V, bands, departed);
    if (*a.iidflag == 1 || *a.residflag == 1)
        for (int i = 0; i < n; ++i)
            if (closed[i]) {
                const PlainPerson p = plain_person(f, i, w);
                plain_outputs(f, i, p, maps, f.var.thetai + static_cast<std::size_t>(i) * np, w);
            }
    for (int l = 1; l < T; ++l)
        for (int c = 0; c < px; ++c)
            a.estvar[l + T * (c + 1)] = a.estvar2[l + T * (c + 1)] =
                V[static_cast<std::size_t>(l) * px + c];
    // Vs = Iinv Omega Iinv': Iinv is the inverse of the score's derivative,
    // which is not symmetric when x(h) varies over the pairs
    if (!f.size.bothfixed && np > 0) {
        sandwich_contiguous(f.Iinv.entries, f.var.Omega.entries, np, f.var.Vs.entries, f.threaded);
    }
}

void parameter_outputs(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const int np = f.size.np;
    for (int k = 0; k < np; ++k) a.scoreout[k] = f.U.entries[k];
    if (f.size.freqest)
        for (int l = 0; l < f.size.ng; ++l) a.gamma[l] = f.theta.entries[f.size.off + l];
    for (int k = 0; k < np; ++k) {
        a.thetaout[k] = f.theta.entries[k];
        a.outzero[0] = 0.0;
        for (int m = 0; m < np; ++m) {
            a.Iinv[k + np * m] = ME(&f.Iinv, k, m);
            a.thetavar[k + np * m] = ME(&f.var.Vs, k, m);
            a.thetarobvar[k + np * m] = ME(&f.var.OmegaIid, k, m);
        }
    }
}
