// One jump time: the person summaries over the risk set, the weighted
// least-squares increment dA, the score and information increments, and in
// the last iteration the stores the variance stage reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/person_rows.h"
#include "kit/risk_sums.h"
#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"
#include "toolkit/threads.h"

namespace {

void clear(double* p, std::size_t n) { std::memset(p, 0, sizeof(double) * n); }

}  // namespace

// Summaries of person i at jump s into p, with A the cumulative
// coefficients at the previous jump, from the row kernel (kit/person_rows.h);
// the gamma parts of the rows in parts (identity frequency design) are added
// here around it.  Given the pass's row weights, also DX, DA and the
// person's own rows' c and nu there, which the gamma information reads;
// without them (null: the variance stage and the resampling) only rho,
// Xbar, Xtil and Zstar, and p is all that is written.  Persons may so be
// summarised side by side; a negative weight is printed, which a threaded
// pass never meets.  With one frequency parameter per haplotype the pass's
// summaries keep their gamma parts in parts (simple_gamma_parts.cpp).
void person_summary(const SimpleFit& f, PersonSummary& p, int i, int s, const double* A,
                    const GammaRowWeights* gamma_rows) {
    if (gamma_rows && gamma_in_parts(f)) {
        person_summary_in_parts(f, p, i, s, A, *gamma_rows);
        return;
    }
    const int px = f.size.px;
    const bool derivatives = gamma_rows != nullptr;
    const RowShape shape{px, f.size.pz, f.size.np, f.size.off, f.size.betaest};
    PersonRowSums sums{0.0, 0.0, p.N, p.dW, p.dE, p.dN, p.dWA, p.dNA};
    clear_row_sums(sums, shape, derivatives);
    double alphaE = 0.0, alphaW = 0.0;
    for (int r = f.design.firstrow[i]; r < f.design.firstrow[i] + f.design.nrows[i]; ++r) {
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        const double* z = f.design.zh + static_cast<std::size_t>(r) * f.size.pz;
        const RowWeight rw = simple_row_weight(f, r, s, i, A);
        add_row(sums, shape, rw, x, z, derivatives);
        if (!f.size.hapsurv) continue;
        if (derivatives) gamma_rows->c[r] = rw.S;
        if (!f.design.identity_design) {
            add_row_gamma(sums, shape, rw, 1.0, f.design.grad + static_cast<std::size_t>(r) * f.size.ng, f.size.ng,
                          x, derivatives);
            continue;
        }
        // w = pi S: dw/dgamma = S dpi/dgamma with dpi/dgamma = alpha Df + at
        // most two unit vectors; the Df parts summed over the rows first,
        // added once below (only rho, Xbar, Xtil and Zstar are asked for here)
        const double S = rw.S, Se = S * rw.e;
        const double alpha = f.design.rowalpha[r];
        alphaE += Se * alpha;
        alphaW += S * alpha;
        const int* at = f.design.rowat + 2 * static_cast<std::size_t>(r);
        const double* weight = f.design.rowweight + 2 * static_cast<std::size_t>(r);
        for (int j = 0; j < f.design.rowterms[r]; ++j) {
            const int k = f.size.off + at[j];
            p.dE[k] += Se * weight[j];
            p.dW[k] += S * weight[j];
        }
    }
    if (f.size.hapsurv && f.design.identity_design)
        for (int m = 0; m < f.size.ng; ++m) {
            const int k = f.size.off + m;
            p.dE[k] += alphaE * f.design.Df[m];
            p.dW[k] += alphaW * f.design.Df[m];
        }
    PersonSummaries out{0.0,     p.Xbar,  p.Xtil, p.Zstar, nullptr,
                        derivatives ? p.DX : nullptr, derivatives ? p.DA : nullptr};
    person_summaries(sums, shape, out);
    p.W = sums.W;
    p.E = sums.E;
    p.rho = out.rho;
    if (!derivatives || !f.size.hapsurv) return;
    // the rows' weights in the gamma parts: Zstar_gamma = sum_r c_r g_r and
    // DX_gamma[m] = sum_r g_r[m] nu_r
    const double W = p.W, E = p.E;
    for (int r = f.design.firstrow[i]; r < f.design.firstrow[i] + f.design.nrows[i]; ++r) {
        const double S = gamma_rows->c[r], e = f.design.elin[r];
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        double* nu = gamma_rows->nu + static_cast<std::size_t>(r) * px;
        gamma_rows->c[r] = S * (e / E - 1.0 / W);
        for (int l = 0; l < px; ++l) nu[l] = S * (e * x[l] - p.Xbar[l]) / W;
    }
}

namespace {

// Risk-set sums of a person summarised in p, into S: G = sum Xbar Xtil',
// SX = sum Zstar Xbar', sum Zstar DX[k]' (but its gamma-gamma block: see
// gamma_person_terms), dG[k] = sum rho (DX[k] Xbar' + Xbar DX[k]') + r_k Xbar
// Xbar' with r_k = (dW_k E - dE_k W) / E^2, and in the last iteration sum
// Xtil DA[l]' and sum Zstar DA[l]'.
void add_to_risk_set_sums(const SimpleFit& f, const PersonSummary& p, RiskSetSums& S) {
    const int px = f.size.px, np = f.size.np, nb = f.size.nb;
    add_outer(S.G.entries, px, px, 1.0, p.Xbar, p.Xtil);
    add_outer(S.SX.entries, np, px, 1.0, p.Zstar, p.Xbar);
    for (int k = 0; k < np; ++k) {
        const double* DXk = p.DX + px * k;
        if (k < nb)
            add_outer(S.ZDXb + static_cast<std::size_t>(np) * px * k, np, px, 1.0, p.Zstar, DXk);
        else
            add_outer(S.ZDXg + static_cast<std::size_t>(nb) * px * (k - nb), nb, px, 1.0, p.Zstar,
                      DXk);
        double* dGk = S.dG + static_cast<std::size_t>(px) * px * k;
        const double r = (p.dW[k] * p.E - p.dE[k] * p.W) / (p.E * p.E);
        add_outer(dGk, px, px, p.rho, DXk, p.Xbar);
        add_outer(dGk, px, px, p.rho, p.Xbar, DXk);
        add_outer(dGk, px, px, r, p.Xbar, p.Xbar);
    }
    if (!f.lastiter) return;
    for (int l = 0; l < px; ++l) {
        const double* DAl = p.DA + px * l;
        add_outer(S.XDA + static_cast<std::size_t>(px) * px * l, px, px, 1.0, p.Xtil, DAl);
        add_outer(S.ZDA + static_cast<std::size_t>(np) * px * l, np, px, 1.0, p.Zstar, DAl);
    }
}

// An event of a person summarised in j: its Xtil and Zstar join the jump's
// sums S, and so does dXtil[k] = rho DX[k] + r_k Xbar, r_k = (E dW_k - W
// dE_k) / E^2, the derivative of its Xtil in theta_k (column k of dXtilj).
void add_event(const SimpleFit& f, const PersonSummary& j, int count, JumpSums& S) {
    const int px = f.size.px;
    for (int l = 0; l < px; ++l) S.evXtil[l] += count * j.Xtil[l];
    for (int k = 0; k < f.size.np; ++k) S.evZstar[k] += count * j.Zstar[k];
    for (int k = 0; k < f.size.np; ++k) {
        const double r = (j.E * j.dW[k] - j.W * j.dE[k]) / (j.E * j.E);
        for (int l = 0; l < px; ++l)
            S.dXtilj[l + px * k] += count * (j.rho * j.DX[l + px * k] + r * j.Xbar[l]);
    }
}

// The general persons at risk at grid time s of block b (positions
// b * block_persons .. of f.design.gen, from the first at risk on): their summaries,
// events and risk-set sums into the block's own sums, zeroed first.
void gather_block(SimpleFit& f, int b, int s, const double* A, PersonSummary& p) {
    const std::size_t width = jump_sums_width(f.size);
    double* at = f.block_sums + width * b;
    std::memset(at, 0, sizeof(double) * width);
    JumpSums S = jump_sums_at(f.size, at);
    const int first_at_risk =
        static_cast<int>(std::lower_bound(f.design.gen, f.design.gen + f.design.ngen, f.grid.first[s]) - f.design.gen);
    const int q0 = std::max(b * f.block_persons, first_at_risk);
    const int q1 = std::min((b + 1) * f.block_persons, f.design.ngen);
    const GammaRowWeights gamma_rows{f.pass.rowc, f.pass.rownu};
    const bool in_parts = gamma_in_parts(f);
    for (int q = q0; q < q1; ++q) {
        const int i = f.design.gen[q];
        person_summary(f, p, i, s, A, &gamma_rows);
        const int events = events_at(f.grid, i, s);
        if (in_parts) {
            if (events > 0) add_event_in_parts(f, p, events, S);
            add_to_risk_set_sums_in_parts(f, p, S);
            continue;
        }
        if (events > 0) add_event(f, p, events, S);
        add_to_risk_set_sums(f, p, S.s);
    }
}

// The general persons' share of the gamma-gamma block of sum Zstar DX[k]' dA
// at grid time s, from their rows' c and nu (see simple_fit.h): added to the
// increment itself when the pass keeps every grid time's whole information,
// else gathered into each person's Q_i += c (nu' dA)' for
// add_deferred_gamma_information().
void gamma_person_terms(SimpleFit& f, int s) {
    if (!f.size.hapsurv) return;
    const int px = f.size.px, nb = f.size.nb, ng = f.size.ng;
    const int* from = std::lower_bound(f.design.gen, f.design.gen + f.design.ngen, f.grid.first[s]);
    const int m = static_cast<int>(f.design.gen + f.design.ngen - from);
    // nu_r' dA of the person's rows into kappa
    auto row_kappa = [&](int i, double* kappa) {
        const int r0 = f.design.firstrow[i];
        for (int t = 0; t < f.design.nrows[i]; ++t)
            kappa[t] = dot(f.pass.rownu + static_cast<std::size_t>(r0 + t) * px, f.pass.dA.entries, px);
    };
    double units = 0.0;
    if (f.dense_gamma) {
        // each person's Zstar_gamma and DX_gamma' dA, and their outer product
        double* kappa = f.pass.rowkappa;
        for (int q = 0; q < m; ++q) {
            const int i = from[q], r0 = f.design.firstrow[i], nr = f.design.nrows[i];
            const double* c = f.pass.rowc + r0;
            row_kappa(i, kappa);
            std::fill(f.pass.zgamma, f.pass.zgamma + ng, 0.0);
            std::fill(f.pass.bgamma, f.pass.bgamma + ng, 0.0);
            for (int t = 0; t < nr; ++t) {
                const double* g = f.design.grad + static_cast<std::size_t>(r0 + t) * ng;
                for (int k = 0; k < ng; ++k) {
                    f.pass.zgamma[k] += c[t] * g[k];
                    f.pass.bgamma[k] += kappa[t] * g[k];
                }
            }
            for (int k = 0; k < ng; ++k)
                for (int l = 0; l < ng; ++l) ME(&f.pass.Isurv, nb + l, nb + k) += f.pass.zgamma[l] * f.pass.bgamma[k];
            units += nr * (px + nr) + ng * (2.0 * nr + ng);
        }
    } else {
        // each person's own Q_i: persons side by side
        for (int q = 0; q < m; ++q) units += f.design.nrows[from[q]] * (px + f.design.nrows[from[q]]);
        parallel_for(m, 64, f.threaded && units > threads_worth_units, [&](int q) {
            const int i = from[q], nr = f.design.nrows[i];
            double* kappa = thread_work(f, thread_slot());
            const double* c = f.pass.rowc + f.design.firstrow[i];
            row_kappa(i, kappa);
            double* Q = f.pass.rowQ + f.pass.qfirst[i];
            for (int t = 0; t < nr; ++t)
                for (int r = 0; r < nr; ++r) Q[r + nr * t] += c[r] * kappa[t];
        });
    }
    meter_tick(units);
}

// u = dXtil_j[k] - dG[k] dA (px), with dGdA px work: the factor of column k
// in the information increment's rank-px part, and what Ginv turns into
// dA's derivative in theta_k.
void slope_factor(const SimpleFit& f, int k, double* dGdA, double* u) {
    const int px = f.size.px;
    mat_vec(f.pass.sums.dG + static_cast<std::size_t>(px) * px * k, px, px, f.pass.dA.entries, dGdA);
    const double* dXtil = f.pass.dXtilj.entries + static_cast<std::size_t>(px) * k;
    for (int l = 0; l < px; ++l) u[l] = dXtil[l] - dGdA[l];
}

// Column k of the information increment: -dU/dtheta_k, with U = sum_j Zstar_j
// - SX dA, dA = Ginv sum_j Xtil_j over the events j of the jump.  Leaving out the mean-zero derivatives of Zstar,
//   -dU/dtheta_k = (sum Zstar DX[k]') dA + smat (dXtil_j[k] - dG[k] dA),
// smat = SX Ginv.  Element (m, k) is -dU_m/dtheta_k, so the matrix is the
// derivative of the score itself (not symmetric when x(h) varies over pairs).
// The first part is added at once (it has np rows in beta's columns only);
// the second, smat u' with u's column k = dXtil_j[k] - dG[k] dA, is np x np
// of rank px: its factors are held and added with other grid times' (so
// every grid time does not move all of Isurv), at once in the last pass,
// whose stores read I through each grid time.
void information_increment(SimpleFit& f, int s) {
    const int px = f.size.px, np = f.size.np, nb = f.size.nb;
    const double* dA = f.pass.dA.entries;
    double* I = f.pass.Isurv.entries;
    double* col = f.pass.vnp.entries;
    for (int k = 0; k < np; ++k) {
        // (sum Zstar DX[k]') dA: all np rows for beta's columns, beta's nb
        // rows for gamma's (the gamma-gamma block: gamma_person_terms)
        double* out = I + static_cast<std::size_t>(np) * k;
        if (k < nb) {
            mat_vec(f.pass.sums.ZDXb + static_cast<std::size_t>(np) * px * k, np, px, dA, col);
            for (int m = 0; m < np; ++m) out[m] += col[m];
        } else {
            mat_vec(f.pass.sums.ZDXg + static_cast<std::size_t>(nb) * px * (k - nb), nb, px, dA, col);
            for (int m = 0; m < nb; ++m) out[m] += col[m];
        }
    }
    FactorSums& held = f.pass.held;
    const int first = hold_columns(held, px, I, f.threaded);
    double* left = held.left + static_cast<std::size_t>(held.ld) * first;
    double* right = held.right + static_cast<std::size_t>(held.ld) * first;
    double* u = f.pass.vpx2.entries;
    for (int l = 0; l < px; ++l)
        std::memcpy(left + static_cast<std::size_t>(held.ld) * l,
                    f.pass.smat.entries + static_cast<std::size_t>(np) * l, sizeof(double) * np);
    for (int k = 0; k < np; ++k) {
        slope_factor(f, k, f.pass.vpx.entries, u);
        for (int l = 0; l < px; ++l) right[k + static_cast<std::size_t>(held.ld) * l] = u[l];
    }
    if (f.lastiter) add_held_columns(held, I, f.threaded);
    meter_tick(static_cast<double>(np) * np * (px + 1));
    gamma_person_terms(f, s);
}

// I through the current grid time, element (m, k): the genotype part I plus
// the survival part gathered so far, made symmetric on request.  The
// information of the pass is a derivative of the score that is not
// symmetric in general; averaging it with its transpose gives a step
// matrix whose inverse can serve as a variance.  (Averaging each grid
// time's increment, or their sum, is the same.)
inline double information_so_far(const SimpleFit& f, int m, int k) {
    const int np = f.size.np;
    const double own = f.pass.Isurv.entries[m + np * k];
    const double surv =
        *f.a->symmetrize == 1 ? 0.5 * (own + f.pass.Isurv.entries[k + np * m]) : own;
    return f.I.entries[m + np * k] + surv;
}

// Last-iteration stores of grid time s: the running score, pmat[s] and
// qmat[s] (the dependence of dA and U on A at the previous grid time),
// dA/dtheta summed through s, and Ginv, smat and dA themselves, from which
// the variance stage rebuilds every person's terms.
void store_last_iteration(SimpleFit& f, int s) {
    const int px = f.size.px, np = f.size.np;
    std::memcpy(f.last.Ucum + static_cast<std::size_t>(s) * np, f.U.entries,
                sizeof(double) * np);
    const int rows = f.last.Icum_rows;
    double* Dc = f.last.Icum + static_cast<std::size_t>(s) * rows * np;
    for (int k = 0; k < np; ++k)
        for (int m = 0; m < rows; ++m) Dc[m + rows * k] = information_so_far(f, m, k);
    std::memcpy(f.last.ginvs + static_cast<std::size_t>(s) * px * px, f.pass.ginv.entries,
                sizeof(double) * px * px);
    std::memcpy(f.last.smats + static_cast<std::size_t>(s) * np * px, f.pass.smat.entries,
                sizeof(double) * np * px);
    std::memcpy(f.last.dAs + static_cast<std::size_t>(s) * px, f.pass.dA.entries, sizeof(double) * px);
    double* P = f.last.pmat + static_cast<std::size_t>(s) * px * px;
    double* Q = f.last.qmat + static_cast<std::size_t>(s) * np * px;
    double* XDAdA = f.pass.vpx.entries;
    double* ZDAdA = f.pass.vnp.entries;
    for (int l = 0; l < px; ++l) {
        mat_vec(f.pass.sums.XDA + static_cast<std::size_t>(px) * px * l, px, px, f.pass.dA.entries, XDAdA);
        mat_vec(f.pass.ginv.entries, px, px, XDAdA, P + px * l);
        if (f.size.bothfixed) continue;
        mat_vec(f.pass.sums.ZDA + static_cast<std::size_t>(np) * px * l, np, px, f.pass.dA.entries, ZDAdA);
        mat_vec(f.pass.smat.entries, np, px, XDAdA, Q + np * l);
        for (int m = 0; m < np; ++m) Q[m + np * l] -= ZDAdA[m];
    }
    if (!f.size.bothfixed) {
        const double* prev = f.last.dadtheta + static_cast<std::size_t>(s - 1) * px * np;
        double* cur = f.last.dadtheta + static_cast<std::size_t>(s) * px * np;
        double* u = f.pass.vpx2.entries;
        for (int k = 0; k < np; ++k) {
            slope_factor(f, k, f.pass.vpx.entries, u);
            mat_vec(f.pass.ginv.entries, px, px, u, cur + px * k);
            for (int l = 0; l < px; ++l) cur[l + px * k] += prev[l + px * k];
        }
    }
}

// A plain person's features, e times x x', z~ x', z~_k z~ x' (k < nb) and
// z~_k x x' (k < nb): its shares of G, SX, sum Zstar DX[k]' and dG[k].  Its
// z~ is zero outside beta's nb entries, and so are these shares.
void add_plain_features(void* ctx, int i, double* sum) {
    SimpleFit& f = *static_cast<SimpleFit*>(ctx);
    if (f.design.general[i]) return;
    const int px = f.size.px, nb = f.size.nb;
    const double* x = row_x(f, i);
    const double e = f.design.elin[f.design.firstrow[i]];
    double* zt = f.pass.vnp.entries;
    plain_zstar(f, i, zt);
    add_outer(sum, px, px, e, x, x);
    double* at = sum + px * px;
    add_outer(at, nb, px, e, zt, x);
    at += nb * px;
    for (int k = 0; k < nb; ++k, at += nb * px)
        if (zt[k] != 0.0) add_outer(at, nb, px, e * zt[k], zt, x);
    for (int k = 0; k < nb; ++k, at += px * px)
        if (zt[k] != 0.0) add_outer(at, px, px, e * zt[k], x, x);
}

// rows 0 .. rows-1 of the r x c block M (the others zero) from the rows x c
// block at.
void place_rows(double* M, int r, int c, const double* at, int rows) {
    for (int l = 0; l < c; ++l)
        for (int m = 0; m < r; ++m) M[m + r * l] = m < rows ? at[m + rows * l] : 0.0;
}

// Risk-set sums start from the plain persons' share at grid time s, and the
// multiples of Df from zero.
void load_plain_sums(SimplePass& pass, const SimpleSizes& size, int s) {
    const int px = size.px, np = size.np, nb = size.nb;
    const double* at = pass.plainsums + static_cast<std::size_t>(s) * pass.plain_width;
    std::memcpy(pass.sums.G.entries, at, sizeof(double) * px * px);
    at += px * px;
    place_rows(pass.sums.SX.entries, np, px, at, nb);
    at += nb * px;
    for (int k = 0; k < nb; ++k, at += nb * px)
        place_rows(pass.sums.ZDXb + static_cast<std::size_t>(np) * px * k, np, px, at, nb);
    clear(pass.sums.ZDXg, static_cast<std::size_t>(np - nb) * nb * px);
    std::memcpy(pass.sums.dG, at, sizeof(double) * nb * px * px);
    clear(pass.sums.dG + static_cast<std::size_t>(nb) * px * px,
          static_cast<std::size_t>(np - nb) * px * px);
    clear(pass.sums.XDA, static_cast<std::size_t>(px) * px * px);
    clear(pass.sums.ZDA, static_cast<std::size_t>(px) * np * px);
    clear(pass.df.SX, df_multiples_width(size));
}

// The blocks' sums from first_block on into the grid time's own sums, each
// entry taking the blocks in block order; slices of the entries side by
// side.
void add_block_sums(SimpleFit& f, int first_block) {
    const std::size_t width = jump_sums_width(f.size);
    const int blocks = f.nblocks - first_block;
    const std::size_t slice = 4096;
    const int slices = static_cast<int>((width + slice - 1) / slice);
    const bool threaded = f.threaded && static_cast<double>(width) * blocks > threads_worth_units;
    parallel_for(slices, 1, threaded, [&](int c) {
        const std::size_t e0 = slice * c, e1 = std::min(width, e0 + slice);
        for (int b = first_block; b < f.nblocks; ++b) {
            const double* part = f.block_sums + width * b;
            for (std::size_t e = e0; e < e1; ++e) f.pass.jump_sums[e] += part[e];
        }
    });
    meter_tick(static_cast<double>(width) * blocks);
}

}  // namespace

std::size_t jump_sums_width(const SimpleSizes& size) {
    const std::size_t px = size.px, np = size.np, nb = size.nb;
    // whole cache lines, so that blocks formed side by side share none
    return thread_stride(px * px + np * px + nb * np * px + (np - nb) * nb * px + np * px * px +
                         px * px * px + px * np * px + px + np + px * np +
                         df_multiples_width(size));
}

JumpSums jump_sums_at(const SimpleSizes& size, double* at) {
    const std::size_t px = size.px, np = size.np, nb = size.nb;
    JumpSums S;
    S.s.G = view(at, size.px, size.px);
    at += px * px;
    S.s.SX = view(at, size.np, size.px);
    at += np * px;
    S.s.ZDXb = at;
    at += nb * np * px;
    S.s.ZDXg = at;
    at += (np - nb) * nb * px;
    S.s.dG = at;
    at += np * px * px;
    S.s.XDA = at;
    at += px * px * px;
    S.s.ZDA = at;
    at += px * np * px;
    S.evXtil = at;
    at += px;
    S.evZstar = at;
    at += np;
    S.dXtilj = at;
    at += px * np;
    S.df.SX = at;
    at += px;
    S.df.ZDXb = at;
    at += nb * px;
    S.df.ZDXg = at;
    at += nb * px;
    S.df.dG = at;
    at += px * px;
    S.df.ZDA = at;
    at += px * px;
    S.df.evZstar = at;
    at += 1;
    S.df.dXtil = at;
    return S;
}

void plain_zstar(const SimpleFit& f, int i, double* out) {
    for (int k = 0; k < f.size.np; ++k) out[k] = 0.0;
    if (!f.size.betaest) return;
    const double* z = f.design.zh + static_cast<std::size_t>(f.design.firstrow[i]) * f.size.pz;
    for (int k = 0; k < f.size.pz; ++k) out[k] = z[k];
}

// The plain persons' shares of the risk-set sums at every grid time, by one
// backward sweep over the persons (they depend on beta through e).
void plain_risk_sums(SimpleFit& f) {
    risk_set_sums(f.grid, f.pass.plain_width, f.pass.plainsums, f.pass.running, add_plain_features, &f);
}

void finish_information(SimpleFit& f) {
    // by square tiles, so that the symmetrised form's reads of the transpose
    // stay in cache
    const int np = f.size.np, tile = 32;
    for (int k0 = 0; k0 < np; k0 += tile)
        for (int m0 = 0; m0 < np; m0 += tile)
            for (int k = k0; k < std::min(np, k0 + tile); ++k)
                for (int m = m0; m < std::min(np, m0 + tile); ++m)
                    ME(&f.I, m, k) = information_so_far(f, m, k);
}

PersonTerms person_terms(const SimpleFit& f, int i, int s, double* xbar_work, PersonSummary& p,
                         double* A) {
    if (!f.design.general[i]) {
        const double* x = row_x(f, i);
        const double e = f.design.elin[f.design.firstrow[i]];
        for (int l = 0; l < f.size.px; ++l) xbar_work[l] = e * x[l];
        plain_zstar(f, i, p.Zstar);
        return PersonTerms{x, xbar_work, p.Zstar};
    }
    const int T = f.size.T;
    for (int c = 0; c < f.size.px; ++c) A[c] = f.a->est[(s - 1) + T * (c + 1)];
    person_summary(f, p, i, s, A, nullptr);
    return PersonTerms{p.Xtil, p.Xbar, p.Zstar};
}

// Grid time s with its events j (all persons with an event at times[s]
// jump together): G = sum Xbar Xtil' over the risk set, dA = Ginv sum_j
// Xtil_j, A(t_s) = A(t_{s-1}) + dA, U += sum_j Zstar_j - SX dA,
// I += -dU/dtheta.  Plain persons enter through their running sums (and,
// at their events, Xtil = x, Zstar = z~, dXtil = 0); general persons at
// risk through their summaries.
void jump_step(SimpleFit& f, int s) {
    const SurvivalArgs& a = *f.a;
    const int px = f.size.px, np = f.size.np, T = f.size.T;
    double* A = f.pass.Aprev;
    load_plain_sums(f.pass, f.size, s);
    clear(f.pass.evXtil, px);
    clear(f.pass.evZstar, np);
    mat_zeros(&f.pass.dXtilj);
    const EventGrid& g = f.grid;
    for (int e = g.event_start[s]; e < g.event_start[s + 1]; ++e) {
        const int j = g.event_person[e];
        if (f.design.general[j]) continue;
        const double* x = row_x(f, j);
        for (int l = 0; l < px; ++l) f.pass.evXtil[l] += x[l];
        plain_zstar(f, j, f.pass.vnp.entries);
        for (int k = 0; k < np; ++k) f.pass.evZstar[k] += f.pass.vnp.entries[k];
    }
    // general persons at risk, block by block (side by side), each block's
    // sums then added in block order
    for (int c = 0; c < px; ++c) A[c] = a.est[(s - 1) + T * (c + 1)];
    const int* from = std::lower_bound(f.design.gen, f.design.gen + f.design.ngen, g.first[s]);
    const int first_block = static_cast<int>(from - f.design.gen) / f.block_persons;
    double units = 0.0;
    for (const int* at = from; at < f.design.gen + f.design.ngen; ++at)
        units += static_cast<double>(f.design.nrows[*at]) * (px + np) * (px + np) * (1 + px);
    parallel_for(f.nblocks - first_block, 1, f.threaded && units > threads_worth_units, [&](int b) {
        gather_block(f, first_block + b, s, A, thread_summary(f, thread_slot()));
    });
    add_block_sums(f, first_block);
    add_df_multiples(f);
    meter_tick(units);
    // A design column that no person at risk carries (another stratum, a
    // pair no one at risk can have) leaves a zero row and column in G; the
    // inversion on the support keeps that column's increment of A at zero
    // instead of failing on a singular G.
    report_where(stage_time, f.it, s, a.times[s]);
    invert_on_support(&f.pass.sums.G, &f.pass.ginv);
    vector xtj = vview(f.pass.evXtil, px);
    Mv(&f.pass.ginv, &xtj, &f.pass.dA);
    for (int c = 0; c < px; ++c)
        a.est[s + T * (c + 1)] = a.est[(s - 1) + T * (c + 1)] + f.pass.dA.entries[c];
    if (!f.size.bothfixed) {
        if (np > 0) MxA(&f.pass.sums.SX, &f.pass.ginv, &f.pass.smat);
        Mv(&f.pass.sums.SX, &f.pass.dA, &f.pass.vnp);
        for (int k = 0; k < np; ++k) f.U.entries[k] += f.pass.evZstar[k] - f.pass.vnp.entries[k];
    }
    if (np > 0) information_increment(f, s);
    if (f.lastiter) store_last_iteration(f, s);
}
