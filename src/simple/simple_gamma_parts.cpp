// A general person's gamma parts kept in parts at a grid time of the pass,
// when the frequency design has one parameter per haplotype (F the
// identity).
//
// A row's prior has gradient g_r = alpha_r Df + sum_j weight_rj e_{at_rj}
// in gamma, at most two unit vectors (genotype/pair_prior.h).  So the
// person's gamma parts of dE, dW and dN are its rows' sums at the entries
// their haplotypes sit at (its own entries) plus multiples of Df: alphaE,
// alphaW and dNalpha, the rows' sums of S e alpha, S alpha and S e alpha x.
// Its Zstar, DX and r = (dW E - dE W) / E^2 in gamma are then
//   Zstar[m] = own + zc Df[m],   zc = alphaE / E - alphaW / W,
//   DX[m]    = own + Df[m] dxc,  dxc = (dNalpha - alphaW Xbar) / W,
//   r[m]     = own + rc Df[m],   rc = (alphaW E - alphaE W) / E^2,
// and every gamma part of the risk-set and event sums is linear in them.  A
// person adds its multiples into DfMultiples, carried to all ng entries
// once per grid time (add_df_multiples) after the blocks' sums are added,
// and at each own entry its full value less the multiples' share, formed in
// the dense route's order of operations.  A person's cost is then its rows
// times px (px + nb), whatever the number of haplotypes.  The beta parts
// are formed as the row kernel forms them.  (With the priors f_a f_b of
// both row forms alpha_r = -2 pi_r, so the multiples vanish up to rounding
// while no weight is floored; they are kept so that the sums are those of
// the dense route term for term.)
#include <cstddef>
#include <cstring>

#include "kit/person_rows.h"
#include "simple/simple_fit.h"

namespace {

void clear(double* p, std::size_t n) { std::memset(p, 0, sizeof(double) * n); }

// M += alpha u v' on the first `rows` rows of a block with leading
// dimension ld and c columns.
void add_outer_rows(double* M, int ld, int rows, int c, double alpha, const double* u,
                    const double* v) {
    for (int j = 0; j < c; ++j) {
        const double av = alpha * v[j];
        for (int i = 0; i < rows; ++i) M[i + ld * j] += u[i] * av;
    }
}

// M[row, ] += alpha v' for a block with leading dimension ld and c columns.
void add_to_row(double* M, int ld, int row, int c, double alpha, const double* v) {
    for (int j = 0; j < c; ++j) M[row + ld * j] += alpha * v[j];
}

}  // namespace

// Person i's summary at jump s with its gamma parts in parts: the beta
// parts of Zstar and DX, DA, the multiples zc, dxc and rc, the own entries,
// and its rows' c and nu.  The gamma entries of Zstar, DX, dE and dW are
// not formed.
void person_summary_in_parts(const SimpleFit& f, PersonSummary& p, int i, int s, const double* A,
                             const GammaRowWeights& gamma_rows) {
    const int px = f.size.px, nb = f.size.nb;
    // theta cut to beta: the kernel forms the beta parts only
    const RowShape shape{px, f.size.pz, nb, nb, f.size.betaest};
    PersonRowSums sums{0.0, 0.0, p.N, p.dW, p.dE, p.dN, p.dWA, p.dNA};
    clear_row_sums(sums, shape, true);
    clear(p.dNalpha, px);
    p.nown = 0;
    const int r0 = f.design.firstrow[i], r1 = r0 + f.design.nrows[i];
    double alphaE = 0.0, alphaW = 0.0;
    for (int r = r0; r < r1; ++r) {
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        const double* z = f.design.zh + static_cast<std::size_t>(r) * f.size.pz;
        const RowWeight rw = simple_row_weight(f, r, s, i, A);
        add_row(sums, shape, rw, x, z, true);
        if (!f.size.hapsurv) continue;
        gamma_rows.c[r] = rw.S;
        const double S = rw.S, Se = S * rw.e, alpha = f.design.rowalpha[r];
        alphaE += Se * alpha;
        alphaW += S * alpha;
        for (int l = 0; l < px; ++l) p.dNalpha[l] += (alpha * Se) * x[l];
        const int* at = f.design.rowat + 2 * static_cast<std::size_t>(r);
        const double* weight = f.design.rowweight + 2 * static_cast<std::size_t>(r);
        for (int j = 0; j < f.design.rowterms[r]; ++j) {
            const int m = at[j];
            if (!p.owned[m]) {
                p.owned[m] = true;
                p.own[p.nown++] = m;
            }
            p.gE[m] += Se * weight[j];
            p.gW[m] += S * weight[j];
            double* gN = p.gN + static_cast<std::size_t>(px) * m;
            for (int l = 0; l < px; ++l) gN[l] += (weight[j] * Se) * x[l];
        }
    }
    PersonSummaries out{0.0, p.Xbar, p.Xtil, p.Zstar, nullptr, p.DX, p.DA};
    person_summaries(sums, shape, out);
    p.W = sums.W;
    p.E = sums.E;
    p.rho = out.rho;
    if (!f.size.hapsurv) return;
    const double W = p.W, E = p.E;
    p.zc = alphaE / E - alphaW / W;
    p.rc = (alphaW * E - alphaE * W) / (E * E);
    for (int l = 0; l < px; ++l) p.dxc[l] = p.dNalpha[l] / W - (alphaW / W) * p.Xbar[l];
    // the own entries' full values, less the multiples' share, and the work
    // entries zeroed for the next person
    for (int q = 0; q < p.nown; ++q) {
        const int m = p.own[q];
        const double d = f.design.Df[m];
        const double dE = p.gE[m] + alphaE * d, dW = p.gW[m] + alphaW * d;
        p.ownZ[q] = (dE / E - dW / W) - p.zc * d;
        p.ownR[q] = (dW * E - dE * W) / (E * E) - p.rc * d;
        double* gN = p.gN + static_cast<std::size_t>(px) * m;
        double* DX = p.ownDX + static_cast<std::size_t>(px) * q;
        for (int l = 0; l < px; ++l) {
            DX[l] = ((gN[l] + p.dNalpha[l] * d) / W - (dW / W) * p.Xbar[l]) - d * p.dxc[l];
            gN[l] = 0.0;
        }
        p.gE[m] = p.gW[m] = 0.0;
        p.owned[m] = false;
    }
    for (int r = r0; r < r1; ++r) {
        const double S = gamma_rows.c[r], e = f.design.elin[r];
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        double* nu = gamma_rows.nu + static_cast<std::size_t>(r) * px;
        gamma_rows.c[r] = S * (e / E - 1.0 / W);
        for (int l = 0; l < px; ++l) nu[l] = S * (e * x[l] - p.Xbar[l]) / W;
    }
}

// The risk-set sums of add_to_risk_set_sums (simple_jump.cpp) for a person
// summarised in parts into p: the beta parts in the same order of
// operations, the gamma parts as the person's own entries and multiples of
// Df.
void add_to_risk_set_sums_in_parts(const SimpleFit& f, const PersonSummary& p, JumpSums& S) {
    const int px = f.size.px, np = f.size.np, nb = f.size.nb;
    RiskSetSums& R = S.s;
    const std::size_t npx = static_cast<std::size_t>(np) * px, nbpx = static_cast<std::size_t>(nb) * px;
    const std::size_t pxpx = static_cast<std::size_t>(px) * px;
    add_outer(R.G.entries, px, px, 1.0, p.Xbar, p.Xtil);
    add_outer_rows(R.SX.entries, np, nb, px, 1.0, p.Zstar, p.Xbar);
    for (int k = 0; k < nb; ++k) {
        const double* DXk = p.DX + px * k;
        add_outer_rows(R.ZDXb + npx * k, np, nb, px, 1.0, p.Zstar, DXk);
        double* dGk = R.dG + pxpx * k;
        const double r = (p.dW[k] * p.E - p.dE[k] * p.W) / (p.E * p.E);
        add_outer(dGk, px, px, p.rho, DXk, p.Xbar);
        add_outer(dGk, px, px, p.rho, p.Xbar, DXk);
        add_outer(dGk, px, px, r, p.Xbar, p.Xbar);
    }
    if (f.lastiter)
        for (int l = 0; l < px; ++l) {
            const double* DAl = p.DA + px * l;
            add_outer(R.XDA + pxpx * l, px, px, 1.0, p.Xtil, DAl);
            add_outer_rows(R.ZDA + npx * l, np, nb, px, 1.0, p.Zstar, DAl);
        }
    if (!f.size.hapsurv) return;
    // the person's own entries
    for (int q = 0; q < p.nown; ++q) {
        const int k = f.size.off + p.own[q];
        const double Zk = p.ownZ[q];
        const double* DXk = p.ownDX + static_cast<std::size_t>(px) * q;
        add_to_row(R.SX.entries, np, k, px, Zk, p.Xbar);
        for (int b = 0; b < nb; ++b) add_to_row(R.ZDXb + npx * b, np, k, px, Zk, p.DX + px * b);
        add_outer(R.ZDXg + nbpx * (k - nb), nb, px, 1.0, p.Zstar, DXk);
        double* dGk = R.dG + pxpx * k;
        add_outer(dGk, px, px, p.rho, DXk, p.Xbar);
        add_outer(dGk, px, px, p.rho, p.Xbar, DXk);
        add_outer(dGk, px, px, p.ownR[q], p.Xbar, p.Xbar);
        if (f.lastiter)
            for (int l = 0; l < px; ++l) add_to_row(R.ZDA + npx * l, np, k, px, Zk, p.DA + px * l);
    }
    // and its multiples of Df
    DfMultiples& M = S.df;
    for (int l = 0; l < px; ++l) M.SX[l] += p.zc * p.Xbar[l];
    for (int b = 0; b < nb; ++b)
        for (int l = 0; l < px; ++l) M.ZDXb[l + px * b] += p.zc * p.DX[l + px * b];
    add_outer(M.ZDXg, nb, px, 1.0, p.Zstar, p.dxc);
    add_outer(M.dG, px, px, p.rho, p.dxc, p.Xbar);
    add_outer(M.dG, px, px, p.rho, p.Xbar, p.dxc);
    add_outer(M.dG, px, px, p.rc, p.Xbar, p.Xbar);
    if (f.lastiter)
        for (std::size_t e = 0; e < pxpx; ++e) M.ZDA[e] += p.zc * p.DA[e];
}

// An event of a person summarised in parts into p, as add_event
// (simple_jump.cpp) adds it: Xtil, Zstar and dXtil[k] = rho DX[k] + r_k
// Xbar, the gamma parts as own entries and multiples of Df.
void add_event_in_parts(const SimpleFit& f, const PersonSummary& p, int count, JumpSums& S) {
    const int px = f.size.px, nb = f.size.nb;
    for (int l = 0; l < px; ++l) S.evXtil[l] += count * p.Xtil[l];
    for (int k = 0; k < nb; ++k) S.evZstar[k] += count * p.Zstar[k];
    for (int k = 0; k < nb; ++k) {
        const double r = (p.E * p.dW[k] - p.W * p.dE[k]) / (p.E * p.E);
        for (int l = 0; l < px; ++l)
            S.dXtilj[l + px * k] += count * (p.rho * p.DX[l + px * k] + r * p.Xbar[l]);
    }
    if (!f.size.hapsurv) return;
    for (int q = 0; q < p.nown; ++q) {
        const int k = f.size.off + p.own[q];
        const double* DXk = p.ownDX + static_cast<std::size_t>(px) * q;
        S.evZstar[k] += count * p.ownZ[q];
        for (int l = 0; l < px; ++l)
            S.dXtilj[l + px * k] += count * (p.rho * DXk[l] + p.ownR[q] * p.Xbar[l]);
    }
    *S.df.evZstar += count * p.zc;
    for (int l = 0; l < px; ++l)
        S.df.dXtil[l] += count * (p.rho * p.dxc[l] + p.rc * p.Xbar[l]);
}

// The grid time's multiples of Df, summed over the blocks, carried into the
// gamma rows and columns of its sums: position k = off + m gains Df[m]
// times each multiple.
void add_df_multiples(SimpleFit& f) {
    if (!f.size.hapsurv || !f.design.identity_design) return;
    const int px = f.size.px, np = f.size.np, nb = f.size.nb;
    const std::size_t npx = static_cast<std::size_t>(np) * px, nbpx = static_cast<std::size_t>(nb) * px;
    const std::size_t pxpx = static_cast<std::size_t>(px) * px;
    RiskSetSums& R = f.pass.sums;
    const DfMultiples& M = f.pass.df;
    for (int m = 0; m < f.size.ng; ++m) {
        const int k = f.size.off + m;
        const double d = f.design.Df[m];
        add_to_row(R.SX.entries, np, k, px, d, M.SX);
        for (int b = 0; b < nb; ++b) add_to_row(R.ZDXb + npx * b, np, k, px, d, M.ZDXb + px * b);
        double* ZDXgk = R.ZDXg + nbpx * (k - nb);
        for (std::size_t e = 0; e < nbpx; ++e) ZDXgk[e] += d * M.ZDXg[e];
        double* dGk = R.dG + pxpx * k;
        for (std::size_t e = 0; e < pxpx; ++e) dGk[e] += d * M.dG[e];
        if (f.lastiter)
            for (int l = 0; l < px; ++l) add_to_row(R.ZDA + npx * l, np, k, px, d, M.ZDA + px * l);
        f.pass.evZstar[k] += d * *M.evZstar;
        for (int l = 0; l < px; ++l) ME(&f.pass.dXtilj, l, k) += d * M.dXtil[l];
    }
}
