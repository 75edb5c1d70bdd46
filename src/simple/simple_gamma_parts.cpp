// A general person's gamma parts kept in parts at a grid time of the pass,
// when the frequency design has one parameter per haplotype (F the
// identity).
//
// A row's prior has gradient g_r = alpha_r Df + sum_j weight_rj e_{at_rj}
// in gamma, at most two unit vectors (genotype/pair_prior.h).  So the
// person's gamma parts are
//   Zstar_gamma = sum_rj weight_rj c_r e_{at_rj} + zc Df,
//   DX_gamma[m] = sum_rj weight_rj nu_r [at_rj = m] + Df[m] dxc,
// with c_r and nu_r the rows' weights of simple_fit.h, zc = alphaE / E -
// alphaW / W and dxc = (dNalpha - alphaW Xbar) / W (alphaE, alphaW and
// dNalpha the rows' sums of S e alpha, S alpha and S e alpha x).  The
// derivative of rho in gamma is -rho Zstar_gamma.  Every gamma part of the
// risk-set and event sums is linear in these, so a person adds its own
// entries where its rows' haplotypes sit and its multiples of Df into
// DfMultiples; the multiples are carried to all ng positions once per grid
// time (add_df_multiples), after the blocks' sums are added.  A person's
// cost is then its rows times px (px + nb), whatever the number of
// haplotypes.  The beta parts are formed as the row kernel forms them.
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
// parts of Zstar and DX, DA, the multiples zc and dxc, and its rows' c and
// nu.  The gamma entries of Zstar, DX, dE and dW are not formed.
void person_summary_in_parts(const SimpleFit& f, PersonSummary& p, int i, int s, const double* A,
                             const GammaRowWeights& gamma_rows) {
    const int px = f.size.px, nb = f.size.nb;
    // theta cut to beta: the kernel forms the beta parts only
    const RowShape shape{px, f.size.pz, nb, nb, f.size.betaest};
    PersonRowSums sums{0.0, 0.0, p.N, p.dW, p.dE, p.dN, p.dWA, p.dNA};
    clear_row_sums(sums, shape, true);
    clear(p.dNalpha, px);
    const int r0 = f.design.firstrow[i], r1 = r0 + f.design.nrows[i];
    double alphaE = 0.0, alphaW = 0.0;
    for (int r = r0; r < r1; ++r) {
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        const double* z = f.design.zh + static_cast<std::size_t>(r) * f.size.pz;
        const RowWeight rw = simple_row_weight(f, r, s, i, A);
        add_row(sums, shape, rw, x, z, true);
        if (!f.size.hapsurv) continue;
        gamma_rows.c[r] = rw.S;
        const double Se = rw.S * rw.e, alpha = f.design.rowalpha[r];
        alphaE += Se * alpha;
        alphaW += rw.S * alpha;
        for (int l = 0; l < px; ++l) p.dNalpha[l] += (alpha * Se) * x[l];
    }
    PersonSummaries out{0.0, p.Xbar, p.Xtil, p.Zstar, nullptr, p.DX, p.DA};
    person_summaries(sums, shape, out);
    p.W = sums.W;
    p.E = sums.E;
    p.rho = out.rho;
    if (!f.size.hapsurv) return;
    const double W = p.W, E = p.E;
    p.zc = alphaE / E - alphaW / W;
    for (int l = 0; l < px; ++l) p.dxc[l] = p.dNalpha[l] / W - (alphaW / W) * p.Xbar[l];
    for (int r = r0; r < r1; ++r) {
        const double S = gamma_rows.c[r], e = f.design.elin[r];
        const double* x = f.design.xh + static_cast<std::size_t>(r) * px;
        double* nu = gamma_rows.nu + static_cast<std::size_t>(r) * px;
        gamma_rows.c[r] = S * (e / E - 1.0 / W);
        for (int l = 0; l < px; ++l) nu[l] = S * (e * x[l] - p.Xbar[l]) / W;
    }
}

// The risk-set sums of add_to_risk_set_sums (simple_jump.cpp) for person i
// summarised in parts into p: the beta parts in the same order of
// operations, the gamma parts as the person's own entries and multiples of
// Df.
void add_to_risk_set_sums_in_parts(const SimpleFit& f, int i, const PersonSummary& p, JumpSums& S) {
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
    // the person's own entries: for a row's haplotype term of weight v at
    // k, Zstar_k = v c_r, DX[k] = v nu_r and r_k = -rho Zstar_k
    const int r0 = f.design.firstrow[i], r1 = r0 + f.design.nrows[i];
    for (int r = r0; r < r1; ++r) {
        const double* nu = f.pass.rownu + static_cast<std::size_t>(r) * px;
        const int* at = f.design.rowat + 2 * static_cast<std::size_t>(r);
        const double* weight = f.design.rowweight + 2 * static_cast<std::size_t>(r);
        for (int j = 0; j < f.design.rowterms[r]; ++j) {
            const int k = f.size.off + at[j];
            const double zk = weight[j] * f.pass.rowc[r];
            add_to_row(R.SX.entries, np, k, px, zk, p.Xbar);
            for (int b = 0; b < nb; ++b) add_to_row(R.ZDXb + npx * b, np, k, px, zk, p.DX + px * b);
            add_outer(R.ZDXg + nbpx * (k - nb), nb, px, weight[j], p.Zstar, nu);
            double* dGk = R.dG + pxpx * k;
            add_outer(dGk, px, px, p.rho * weight[j], nu, p.Xbar);
            add_outer(dGk, px, px, p.rho * weight[j], p.Xbar, nu);
            add_outer(dGk, px, px, -p.rho * zk, p.Xbar, p.Xbar);
            if (f.lastiter)
                for (int l = 0; l < px; ++l) add_to_row(R.ZDA + npx * l, np, k, px, zk, p.DA + px * l);
        }
    }
    // and its multiples of Df
    DfMultiples& M = S.df;
    for (int l = 0; l < px; ++l) M.SX[l] += p.zc * p.Xbar[l];
    for (int b = 0; b < nb; ++b)
        for (int l = 0; l < px; ++l) M.ZDXb[l + px * b] += p.zc * p.DX[l + px * b];
    add_outer(M.ZDXg, nb, px, 1.0, p.Zstar, p.dxc);
    add_outer(M.dG, px, px, p.rho, p.dxc, p.Xbar);
    add_outer(M.dG, px, px, p.rho, p.Xbar, p.dxc);
    add_outer(M.dG, px, px, -p.rho * p.zc, p.Xbar, p.Xbar);
    if (f.lastiter)
        for (std::size_t e = 0; e < pxpx; ++e) M.ZDA[e] += p.zc * p.DA[e];
}

// An event of person i summarised in parts into p, as add_event
// (simple_jump.cpp) adds it: Xtil, Zstar and dXtil[k] = rho DX[k] + r_k
// Xbar, the gamma parts as own entries and multiples of Df.
void add_event_in_parts(const SimpleFit& f, int i, const PersonSummary& p, int count, JumpSums& S) {
    const int px = f.size.px, nb = f.size.nb;
    for (int l = 0; l < px; ++l) S.evXtil[l] += count * p.Xtil[l];
    for (int k = 0; k < nb; ++k) S.evZstar[k] += count * p.Zstar[k];
    for (int k = 0; k < nb; ++k) {
        const double r = (p.E * p.dW[k] - p.W * p.dE[k]) / (p.E * p.E);
        for (int l = 0; l < px; ++l)
            S.dXtilj[l + px * k] += count * (p.rho * p.DX[l + px * k] + r * p.Xbar[l]);
    }
    if (!f.size.hapsurv) return;
    const int r0 = f.design.firstrow[i], r1 = r0 + f.design.nrows[i];
    for (int r = r0; r < r1; ++r) {
        const double* nu = f.pass.rownu + static_cast<std::size_t>(r) * px;
        const int* at = f.design.rowat + 2 * static_cast<std::size_t>(r);
        const double* weight = f.design.rowweight + 2 * static_cast<std::size_t>(r);
        for (int j = 0; j < f.design.rowterms[r]; ++j) {
            const int k = f.size.off + at[j];
            const double zk = weight[j] * f.pass.rowc[r];
            S.evZstar[k] += count * zk;
            for (int l = 0; l < px; ++l)
                S.dXtilj[l + px * k] += count * (p.rho * weight[j] * nu[l] - p.rho * zk * p.Xbar[l]);
        }
    }
    *S.df.evZstar += count * p.zc;
    for (int l = 0; l < px; ++l)
        S.df.dXtil[l] += count * (p.rho * p.dxc[l] - p.rho * p.zc * p.Xbar[l]);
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
