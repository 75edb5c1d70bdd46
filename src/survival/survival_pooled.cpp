// The plain persons' share of the two variance sweeps, by sums over the
// records at risk kept as records come and go, instead of a visit to every
// person at every step.  Used when no per-person output (`resid`, `iidest`)
// is asked for, band sums included; the other persons are visited as before.
//
// A plain person at risk at step k with designs x and z, z~ its z in the
// beta positions (zero elsewhere) and r = exp(z'beta), has
//   phi = Binv_k x,  dLambda = r x'dA_k,  q = z~ + C_k x,
//   C_k = (G(k) - E_k) Binv_k,  dM = dN - dLambda,  delta = dM phi.
// Score side.  P_i(k) = sum_{l <= k} dM q (plus g_i): while the person is
// at risk it equals Phat_i - r (z~ x'SA(k) + TC(k)[x, x]), with the running
// sums SA(k) = sum_{l <= k} dA_l and TC(k) = sum_{l <= k} C_l (x) dA_l and
// Phat_i fixed at entry (raised by q at an event): O(1) per record.
// A side.  Z_i(k) = W_k Z_i(k-1) + delta_i(k), W_k = (Id - V_k)': kept per
// person at the steps where it is needed (entry, event, exit) by composing
// the steps' maps in between (kit/step_maps.h).
// Second sweep.  psi_i(k) = W_k (Z_i(k-1) + delta_i(k)) + A_theta(k) epshat_i
// and Wt_i(k) = P_i(k) - I_k epshat_i; the sums of their squares over the
// plain persons follow from S_ZZ = sum Z Z', S_Ze = sum Z epshat',
// S_PP = sum P P', S_eP = sum epshat P' and sum epshat epshat', which move
// with the step's terms; the cross terms of a step need, over the risk set,
//   F4 = sum r^2 x x x x, F3e = sum r x x epshat, Gam = sum r Z x x,
//   Fexz = sum r epshat x z~, Fexx = sum r epshat x x,
//   Fxxzz = sum r^2 x x z~ z~, Fxxxz = sum r^2 x x x z~,
//   GPz = sum r P x z~, GPx = sum r P x x,
// and over the step's jumpers their own terms.
#include <cstring>

#include "kit/step_maps.h"
#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"

struct PooledPlain {
    int px, np;
    double* SA;    // px: sum of dA through the current step
    double* TC;    // np x px x px: sum of C_l (x) dA_l, [m + np (a + px b)]
    double* P;     // n x np: P_i (Phat_i while at risk)
    double* Z;     // n x px: Z_i at step tau_i
    int* tau;      // n
    double* C;     // np x px: C_k
    double* zt;    // np: z~ of a record
    double* off;   // np: r (z~ x'SA + TC[x, x])
    double* q;     // np
    StepMaps maps; // Z -> W_s Z - r (Binv_s x) x'dA_s while at risk
    double* u;     // px x px: x x' of a record
    // second sweep: sums over all plain persons
    double *SZZ, *SZe, *SPP, *SeP, *See;
    // second sweep: sums over the plain records at risk
    double *F4, *F3e, *Gam, *Fexz, *Fexx, *Fxxzz, *Fxxxz, *GPz, *GPx;
    // second sweep: a step's jumper sums and contractions with dA
    double *JZx, *Jxx1, *Jxe, *Jrxxx, *JPq, *Jeq, *Jq1, *Jrqxz, *Jrqxx;
    double *F4d2, *F4d1, *F3ed, *Gamd, *GPzd, *GPxd, *Fexzd, *Fexxd, *Fzzd, *Fxzd, *Fxzzd1, *Fxxzd1;
    double *Cc, *Sdd, *Sde, *X, *Xw, *Y, *Q2, *tmp;
};

namespace {

// C_k = (G(k) - E_k) Binv_k (zero when the score has no survival terms).
void step_C(const FitSizes& size, const LastPass& last, const double* Gprop, PooledPlain& p, int k) {
    const int px = p.px, np = p.np;
    const long npx = static_cast<long>(np) * px;
    zero(p.C, npx);
    if (!score_has_survival_terms(size)) return;
    const double* G = Gprop + k * npx;
    const double* E = last.E + k * npx;
    const double* Bi = last.Binv + static_cast<long>(k) * px * px;
    for (int c = 0; c < px; ++c)
        for (int m = 0; m < np; ++m) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += (G[m + np * t] - E[m + np * t]) * Bi[t + px * c];
            p.C[m + np * c] = s;
        }
}

// Designs of plain record k into f.design.xbuf, z~ and x x' into the pool; r.
double record_designs(RecordFit& f, int k) {
    PooledPlain& p = *f.var.pool;
    const double r = plain_designs(f, k);
    zero(p.zt, p.np);
    if (f.size.betaest)
        for (int m = 0; m < f.size.pz; ++m) p.zt[m] = f.design.zbuf[m];
    for (int b = 0; b < p.px; ++b)
        for (int a = 0; a < p.px; ++a) p.u[a + p.px * b] = f.design.xbuf[a] * f.design.xbuf[b];
    return r;
}

// off = r (z~ x'SA + TC[x, x]) with the running sums as they stand, for
// the record with designs x (and z~, x x' in the pool).
void offset(const double* x, PooledPlain& p, double r) {
    const int px = p.px, np = p.np;
    const double xSA = dot(x, p.SA, px);
    for (int m = 0; m < np; ++m) {
        double s = p.zt[m] * xSA;
        for (long ab = 0; ab < static_cast<long>(px) * px; ++ab)
            if (p.u[ab] != 0.0) s += p.TC[m + np * ab] * p.u[ab];
        p.off[m] = r * s;
    }
}

// q = z~ + C_k x of the record with designs x (and z~ in the pool).
void jumper_q(const double* x, PooledPlain& p) {
    for (int m = 0; m < p.np; ++m) {
        double s = p.zt[m];
        for (int a = 0; a < p.px; ++a) s += p.C[m + p.np * a] * x[a];
        p.q[m] = s;
    }
}

// SA and TC through step k.
void advance_running_sums(const LastPass& last, PooledPlain& p, int k) {
    const int px = p.px, np = p.np;
    const double* dA = last.dA + static_cast<long>(k) * px;
    for (int a = 0; a < px; ++a) p.SA[a] += dA[a];
    for (int b = 0; b < px; ++b)
        for (int a = 0; a < px; ++a)
            for (int m = 0; m < np; ++m) p.TC[m + np * (a + px * b)] += p.C[m + np * a] * dA[b];
}

void pool_start(RecordFit& f) {
    if (!f.var.pool) {
        PooledPlain* p = scratch<PooledPlain>(1);
        const int px = f.size.px, np = f.size.np, n = f.size.n;
        const long pp = static_cast<long>(px) * px, nn = static_cast<long>(np) * np;
        p->px = px;
        p->np = np;
        p->SA = scratch<double>(px);
        p->TC = scratch<double>(np * pp);
        p->P = scratch<double>(static_cast<long>(n) * np);
        p->Z = scratch<double>(static_cast<long>(n) * px);
        p->tau = scratch<int>(static_cast<std::size_t>(n));
        p->C = scratch<double>(np * px);
        p->zt = scratch<double>(np);
        p->off = scratch<double>(np);
        p->q = scratch<double>(np);
        p->u = scratch<double>(pp);
        p->SZZ = scratch<double>(pp);
        p->SZe = scratch<double>(px * np);
        p->SPP = scratch<double>(nn);
        p->SeP = scratch<double>(nn);
        p->See = scratch<double>(nn);
        p->F4 = scratch<double>(pp * pp);
        p->F3e = scratch<double>(pp * np);
        p->Gam = scratch<double>(pp * px);
        p->Fexz = scratch<double>(nn * px);
        p->Fexx = scratch<double>(np * pp);
        p->Fxxzz = scratch<double>(pp * nn);
        p->Fxxxz = scratch<double>(pp * px * np);
        p->GPz = scratch<double>(nn * px);
        p->GPx = scratch<double>(np * pp);
        p->JZx = scratch<double>(pp);
        p->Jxx1 = scratch<double>(pp);
        p->Jxe = scratch<double>(px * np);
        p->Jrxxx = scratch<double>(pp * px);
        p->JPq = scratch<double>(nn);
        p->Jeq = scratch<double>(nn);
        p->Jq1 = scratch<double>(nn);
        p->Jrqxz = scratch<double>(nn * px);
        p->Jrqxx = scratch<double>(np * pp);
        p->F4d2 = scratch<double>(pp);
        p->F4d1 = scratch<double>(pp * px);
        p->F3ed = scratch<double>(px * np);
        p->Gamd = scratch<double>(pp);
        p->GPzd = scratch<double>(nn);
        p->GPxd = scratch<double>(np * px);
        p->Fexzd = scratch<double>(nn);
        p->Fexxd = scratch<double>(np * px);
        p->Fzzd = scratch<double>(nn);
        p->Fxzd = scratch<double>(px * np);
        p->Fxzzd1 = scratch<double>(px * nn);
        p->Fxxzd1 = scratch<double>(pp * np);
        p->Cc = scratch<double>(pp);
        p->Sdd = scratch<double>(pp);
        p->Sde = scratch<double>(px * np);
        p->X = scratch<double>(nn);
        p->Xw = scratch<double>(pp);
        p->Y = scratch<double>(nn);
        p->Q2 = scratch<double>(nn);
        p->tmp = scratch<double>(3 * pp + px * np + np + px);
        f.var.pool = p;
    }
    PooledPlain& p = *f.var.pool;
    zero(p.SA, p.px);
    zero(p.TC, static_cast<long>(p.np) * p.px * p.px);
    zero(p.P, static_cast<long>(f.size.n) * p.np);
}

}  // namespace

// ---- first sweep: e_i of the plain persons and their share of sum q q'

void pooled_score_start(RecordFit& f) { pool_start(f); }

void pooled_score_record(RecordFit& f, int k, double sign) {
    PooledPlain& p = *f.var.pool;
    const double r = record_designs(f, k);
    offset(f.design.xbuf, p, r);
    double* P = p.P + static_cast<long>(f.args->id[k]) * p.np;
    // entering: Phat = P + off; leaving: P = Phat - off
    for (int m = 0; m < p.np; ++m) P[m] += sign * p.off[m];
}

void pooled_score_step(RecordFit& f, int k) {
    PooledPlain& p = *f.var.pool;
    const RiskSet& rs = f.risk;
    const int np = p.np;
    step_C(f.size, f.last, f.var.Gprop, p, k);
    for (int u = 0; u < rs.n_jumpers; ++u) {
        const int j = rs.jumpers[u], rec = rs.record[j];
        if (rec < 0 || f.design.kind[j] != PLAIN) continue;
        record_designs(f, rec);
        jumper_q(f.design.xbuf, p);
        double* P = p.P + static_cast<long>(j) * np;
        for (int m = 0; m < np; ++m) P[m] += p.q[m];
        add_outer(f.var.Sqq, np, np, 1.0, p.q, p.q);
    }
    advance_running_sums(f.last, p, k);
    poll_interrupt(static_cast<long>(np) * f.size.px * f.size.px * (rs.n_jumpers + 1));
}

void pooled_score_end(RecordFit& f) {
    PooledPlain& p = *f.var.pool;
    const RiskSet& rs = f.risk;
    for (int u = 0; u < rs.n_plain; ++u) pooled_score_record(f, rs.record[rs.plain[u]], -1.0);
    for (int i = 0; i < f.size.n; ++i)
        if (f.design.kind[i] == PLAIN)
            std::memcpy(f.var.e + static_cast<long>(i) * p.np, p.P + static_cast<long>(i) * p.np,
                        sizeof(double) * p.np);
}

// ---- second sweep: the plain persons' share of the variances of A(t_k)
// and of the score process

namespace {

// The step maps of the stays: W_s and -(Binv_s e_a) dA_s[b] on x_a x_b.
void build_step_maps(RecordFit& f) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, T = f.size.T;
    const long pp = static_cast<long>(px) * px;
    double* block = scratch<double>(static_cast<std::size_t>(step_maps_doubles(T, px, static_cast<int>(pp))));
    step_maps_init(p.maps, block, T, px, static_cast<int>(pp));
    for (int s = 1; s < T; ++s) {
        const double* V = f.last.V + s * pp;
        const double* Bi = f.last.Binv + s * pp;
        const double* dA = f.last.dA + static_cast<long>(s) * px;
        double* phi = step_map_phi(p.maps, s);
        double* M = step_map_M(p.maps, s);
        for (int t = 0; t < px; ++t)
            for (int c = 0; c < px; ++c) phi[c + px * t] = (c == t ? 1.0 : 0.0) - V[t + px * c];
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a)
                for (int c = 0; c < px; ++c) M[c + px * (a + px * b)] = -Bi[c + px * a] * dA[b];
    }
    step_maps_build(p.maps);
}

// Person i's Z from tau_i to step s, at risk with r x x' (ru) or not (null).
void advance_Z(RecordFit& f, int i, int s, const double* ru) {
    PooledPlain& p = *f.var.pool;
    step_maps_apply(p.maps, p.tau[i] + 1, s, p.Z + static_cast<long>(i) * p.px, ru);
    p.tau[i] = s;
}

double* scaled_u(PooledPlain& p, double r) {
    double* ru = p.tmp;
    for (long ab = 0; ab < static_cast<long>(p.px) * p.px; ++ab) ru[ab] = r * p.u[ab];
    return ru;
}

// out[i + d1 (j + d2 k)] += alpha u_i v_j w_k.  The zeros of v and w are
// skipped: the designs of a stratified fit are zero outside their stratum's
// block, and adding a zero term leaves the sum as it is.
void add_outer3(double* out, int d1, int d2, int d3, double alpha, const double* u,
                const double* v, const double* w) {
    for (int k = 0; k < d3; ++k) {
        if (w[k] == 0.0) continue;
        for (int j = 0; j < d2; ++j) {
            const double c = alpha * v[j] * w[k];
            if (c == 0.0) continue;
            for (int i = 0; i < d1; ++i) out[i + d1 * (j + static_cast<long>(d2) * k)] += c * u[i];
        }
    }
}

// out[i + d1 (j + d2 (k + d3 l))] += alpha u_i v_j w_k y_l
void add_outer4(double* out, int d1, int d2, int d3, int d4, double alpha, const double* u,
                const double* v, const double* w, const double* y) {
    for (int l = 0; l < d4; ++l) {
        if (y[l] == 0.0) continue;
        add_outer3(out + static_cast<long>(d1) * d2 * d3 * l, d1, d2, d3, alpha * y[l], u, v, w);
    }
}

// (W X W')_cc for px x px W and X.
double sandwich_diagonal(const double* W, const double* X, int px, int c) {
    double s = 0.0;
    for (int t = 0; t < px; ++t)
        for (int u = 0; u < px; ++u) s += W[c + px * t] * X[t + px * u] * W[c + px * u];
    return s;
}

}  // namespace

void pooled_variance_start(RecordFit& f) {
    pool_start(f);
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np, n = f.size.n, ng = f.size.ng, off = f.size.off;
    const long pp = static_cast<long>(px) * px, nn = static_cast<long>(np) * np;
    zero(p.Z, static_cast<long>(n) * px);
    for (int i = 0; i < n; ++i) p.tau[i] = 0;
    double* sums[] = {p.SZZ, p.SZe, p.SPP, p.SeP, p.See, p.F4, p.F3e, p.Gam, p.Fexz,
                      p.Fexx, p.Fxxzz, p.Fxxxz, p.GPz, p.GPx};
    const long sizes[] = {pp, px * np, nn, nn, nn, pp * pp, pp * np, pp * px, nn * px,
                          np * pp, pp * nn, pp * px * np, nn * px, np * pp};
    for (int s = 0; s < 14; ++s) zero(sums[s], sizes[s]);
    for (int i = 0; i < n; ++i) {
        if (f.design.kind[i] != PLAIN) continue;
        double* P = p.P + static_cast<long>(i) * np;
        const double* eps = f.var.epshat + static_cast<long>(i) * np;
        if (f.size.freqest)
            for (int m = 0; m < ng; ++m) P[off + m] = f.last.g[static_cast<long>(i) * ng + m];
        add_outer(p.SPP, np, np, 1.0, P, P);
        add_outer(p.SeP, np, np, 1.0, eps, P);
        add_outer(p.See, np, np, 1.0, eps, eps);
    }
    build_step_maps(f);
}

void pooled_variance_record(RecordFit& f, int k, double sign) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np, i = f.args->id[k];
    const double r = record_designs(f, k);
    offset(f.design.xbuf, p, r);
    double* P = p.P + static_cast<long>(i) * np;
    double* Z = p.Z + static_cast<long>(i) * px;
    if (sign > 0) {
        advance_Z(f, i, f.design.sched.first[k] - 1, nullptr);  // the gap since its last stay
    } else {
        advance_Z(f, i, f.design.sched.last[k], scaled_u(p, r));
        for (int m = 0; m < np; ++m) P[m] -= p.off[m];   // P_i at exit from Phat_i
    }
    const double* x = f.design.xbuf;
    const double* zt = p.zt;
    const double* eps = f.var.epshat + static_cast<long>(i) * np;
    const double r2 = sign * r * r, r1 = sign * r;
    add_outer4(p.F4, px, px, px, px, r2, x, x, x, x);
    add_outer3(p.F3e, px, px, np, r1, x, x, eps);
    add_outer3(p.Gam, px, px, px, r1, Z, x, x);
    if (f.size.estany) {
        add_outer3(p.Fexz, np, px, np, r1, eps, x, zt);
        add_outer3(p.Fexx, np, px, px, r1, eps, x, x);
        add_outer4(p.Fxxzz, px, px, np, np, r2, x, x, zt, zt);
        add_outer4(p.Fxxxz, px, px, px, np, r2, x, x, x, zt);
        add_outer3(p.GPz, np, px, np, r1, P, x, zt);
        add_outer3(p.GPx, np, px, px, r1, P, x, x);
    }
    if (sign > 0)
        for (int m = 0; m < np; ++m) P[m] += p.off[m];   // Phat_i while at risk
    poll_interrupt(static_cast<long>(px) * px * (px + np) * (px + np));
}

namespace {

// The last pass's matrices at step k.
struct StepView {
    int k;
    bool condS;  // the score has survival terms
    const double *dA, *Bi, *V, *Ath, *Ik;
};

// The step's plain jumpers' sums, with their Z and P just before the
// step.
void jumper_sums(RecordFit& f, const StepView& st) {
    PooledPlain& p = *f.var.pool;
    const RiskSet& rs = f.risk;
    const int px = p.px, np = p.np, k = st.k;
    const long pp = static_cast<long>(px) * px, nn = static_cast<long>(np) * np;
    const double* dA = st.dA;
    const bool condS = st.condS;
    double* jsums[] = {p.JZx, p.Jxx1, p.Jxe, p.Jrxxx, p.JPq, p.Jeq, p.Jq1, p.Jrqxz, p.Jrqxx};
    const long jsizes[] = {pp, pp, px * np, pp * px, nn, nn, nn, nn * px, np * pp};
    for (int s = 0; s < 9; ++s) zero(jsums[s], jsizes[s]);
    for (int u = 0; u < rs.n_jumpers; ++u) {
        const int j = rs.jumpers[u], rec = rs.record[j];
        if (rec < 0 || f.design.kind[j] != PLAIN) continue;
        const double r = record_designs(f, rec);
        advance_Z(f, j, k - 1, scaled_u(p, r));
        offset(f.design.xbuf, p, r);
        double* Pj = p.tmp + pp;  // P_j(k-1) = Phat_j - off
        for (int m = 0; m < np; ++m) Pj[m] = p.P[static_cast<long>(j) * np + m] - p.off[m];
        jumper_q(f.design.xbuf, p);
        const double* x = f.design.xbuf;
        const double* Zj = p.Z + static_cast<long>(j) * px;
        const double* eps = f.var.epshat + static_cast<long>(j) * np;
        const double w1 = 1.0 - 2.0 * r * dot(x, dA, px);
        add_outer(p.JZx, px, px, 1.0, Zj, x);
        add_outer(p.Jxx1, px, px, w1, x, x);
        add_outer(p.Jxe, px, np, 1.0, x, eps);
        add_outer3(p.Jrxxx, px, px, px, r, x, x, x);
        if (f.size.estany && condS) {
            add_outer(p.JPq, np, np, 1.0, Pj, p.q);
            add_outer(p.Jeq, np, np, 1.0, eps, p.q);
            add_outer(p.Jq1, np, np, w1, p.q, p.q);
            add_outer3(p.Jrqxz, np, px, np, r, p.q, x, p.zt);
            add_outer3(p.Jrqxx, np, px, px, r, p.q, x, x);
        }
    }
}

// Contractions with dA of the risk-set sums of the A side.
void contract_risk_sums(RecordFit& f, const StepView& st) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np;
    const long pp = static_cast<long>(px) * px;
    const double* dA = st.dA;
    zero(p.F4d2, pp);
    zero(p.F4d1, pp * px);
    zero(p.F3ed, px * np);
    zero(p.Gamd, pp);
    for (int d = 0; d < px; ++d)
        for (long abc = 0; abc < pp * px; ++abc) p.F4d1[abc] += p.F4[abc + pp * px * d] * dA[d];
    for (int c = 0; c < px; ++c)
        for (long ab = 0; ab < pp; ++ab) {
            p.F4d2[ab] += p.F4d1[ab + pp * c] * dA[c];
            p.Gamd[ab] += p.Gam[ab + pp * c] * dA[c];
        }
    for (int m = 0; m < np; ++m)
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a) p.F3ed[a + px * m] += p.F3e[a + px * (b + px * m)] * dA[b];
}

// The plain persons' share of the band sums at the step: with
// X = sum (Z(k-1) + delta)(Z(k-1) + delta)' and Y = sum (Z(k-1) + delta) epshat',
// sum psi psi' = W X W' + W Y Ath' + Ath Y' W' + Ath S_ee Ath' into G and
// sum psi epshat' = W Y + Ath S_ee, its beta columns, into H.
void plain_band_sums(const double* W, const double* X, const double* WY, const double* Ath,
                     const double* See, int px, int np, int nb, double* band) {
    double* G = band;
    double* H = band + static_cast<long>(px) * px;
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t)
                for (int u = 0; u < px; ++u) s += W[a + px * t] * X[t + px * u] * W[c + px * u];
            for (int m = 0; m < np; ++m) {
                s += WY[a + px * m] * Ath[c + px * m] + Ath[a + px * m] * WY[c + px * m];
                for (int l = 0; l < np; ++l) s += Ath[a + px * m] * See[m + np * l] * Ath[c + px * l];
            }
            G[a + px * c] += s;
        }
    for (int m = 0; m < nb; ++m)
        for (int a = 0; a < px; ++a) {
            double s = WY[a + px * m];
            for (int l = 0; l < np; ++l) s += Ath[a + px * l] * See[l + np * m];
            H[a + px * m] += s;
        }
}

// The plain persons' share of the variance of A(t_k) from C = sum_R
// Z(k-1) delta', sum delta delta' and sum delta epshat' (and of the band
// sums when asked); then S_ZZ, S_Ze and Gam move with the step.
void variance_of_A(RecordFit& f, const StepView& st, double* var, double* band) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np;
    const long pp = static_cast<long>(px) * px;
    const double* Bi = st.Bi;
    const double* V = st.V;
    const double* Ath = st.Ath;
    double* G = p.tmp;  // px x px: JZx - Gamd, then Jxx1 + F4d2
    for (long ab = 0; ab < pp; ++ab) G[ab] = p.JZx[ab] - p.Gamd[ab];
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += Bi[c + px * t] * G[a + px * t];
            p.Cc[a + px * c] = s;
        }
    for (long ab = 0; ab < pp; ++ab) G[ab] = p.Jxx1[ab] + p.F4d2[ab];
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t)
                for (int u = 0; u < px; ++u) s += Bi[a + px * t] * G[t + px * u] * Bi[c + px * u];
            p.Sdd[a + px * c] = s;
        }
    for (int m = 0; m < np; ++m)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += Bi[a + px * t] * (p.Jxe[t + px * m] - p.F3ed[t + px * m]);
            p.Sde[a + px * m] = s;
        }
    double* W = p.tmp;  // px x px, W = (Id - V_k)'
    for (int t = 0; t < px; ++t)
        for (int c = 0; c < px; ++c) W[c + px * t] = (c == t ? 1.0 : 0.0) - V[t + px * c];
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a)
            p.Xw[a + px * c] = p.SZZ[a + px * c] + p.Cc[a + px * c] + p.Cc[c + px * a] + p.Sdd[a + px * c];
    double* WSe = p.tmp + pp;  // px x np: W (S_Ze + Sde)
    for (int m = 0; m < np; ++m)
        for (int c = 0; c < px; ++c) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += W[c + px * t] * (p.SZe[t + px * m] + p.Sde[t + px * m]);
            WSe[c + px * m] = s;
        }
    if (band) plain_band_sums(W, p.Xw, WSe, Ath, p.See, px, np, f.size.betaest ? f.size.pz : 0, band);
    for (int c = 0; c < px; ++c) {
        double v = sandwich_diagonal(W, p.Xw, px, c);
        for (int m = 0; m < np; ++m) {
            v += 2.0 * WSe[c + px * m] * Ath[c + px * m];
            for (int l = 0; l < np; ++l) v += Ath[c + px * m] * p.See[m + np * l] * Ath[c + px * l];
        }
        var[c] += v;
    }
    // S_ZZ = W S_ZZ W' + W C + C' W' + Sdd; S_Ze = W S_Ze + Sde
    double* WC = p.tmp + pp + px * np;  // px x px
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += W[a + px * t] * p.Cc[t + px * c];
            WC[a + px * c] = s;
        }
    for (int c = 0; c < px; ++c)
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t)
                for (int u = 0; u < px; ++u) s += W[a + px * t] * p.SZZ[t + px * u] * W[c + px * u];
            p.Xw[a + px * c] = s + WC[a + px * c] + WC[c + px * a] + p.Sdd[a + px * c];
        }
    std::memcpy(p.SZZ, p.Xw, sizeof(double) * pp);
    for (int m = 0; m < np; ++m) {
        double* Se = p.SZe + static_cast<long>(px) * m;
        for (int a = 0; a < px; ++a) {
            double s = p.Sde[a + px * m];
            for (int t = 0; t < px; ++t) s += W[a + px * t] * Se[t];
            WC[a] = s;
        }
        std::memcpy(Se, WC, sizeof(double) * px);
    }
    // Gam = W Gam + Binv (Jrxxx - F4d1), by its first index
    for (long bc = 0; bc < pp; ++bc) {
        double* g = p.Gam + px * bc;
        const double* jr = p.Jrxxx + px * bc;
        const double* fd = p.F4d1 + px * bc;
        for (int a = 0; a < px; ++a) {
            double s = 0.0;
            for (int t = 0; t < px; ++t) s += W[a + px * t] * g[t] + Bi[a + px * t] * (jr[t] - fd[t]);
            WC[a] = s;
        }
        std::memcpy(g, WC, sizeof(double) * px);
    }
}

// Contractions with dA of the risk-set sums of the score side.
void contract_score_sums(RecordFit& f, const StepView& st) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np;
    const long pp = static_cast<long>(px) * px, nn = static_cast<long>(np) * np;
    const double* dA = st.dA;
    zero(p.GPzd, nn);
    zero(p.GPxd, np * px);
    zero(p.Fexzd, nn);
    zero(p.Fexxd, np * px);
    zero(p.Fzzd, nn);
    zero(p.Fxzd, px * np);
    zero(p.Fxzzd1, px * nn);
    zero(p.Fxxzd1, pp * np);
    for (int n2 = 0; n2 < np; ++n2)
        for (int b = 0; b < px; ++b)
            for (int m = 0; m < np; ++m) {
                const long e = m + np * (b + px * n2);
                p.GPzd[m + np * n2] += p.GPz[e] * dA[b];
                p.Fexzd[m + np * n2] += p.Fexz[e] * dA[b];
            }
    for (int b = 0; b < px; ++b)
        for (int a = 0; a < px; ++a)
            for (int m = 0; m < np; ++m) {
                const long e = m + np * (a + px * b);
                p.GPxd[m + np * a] += p.GPx[e] * dA[b];
                p.Fexxd[m + np * a] += p.Fexx[e] * dA[b];
            }
    for (long mn = 0; mn < nn; ++mn)
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a)
                p.Fxzzd1[b + px * mn] += p.Fxxzz[a + px * (b + px * mn)] * dA[a];
    for (long mn = 0; mn < nn; ++mn)
        for (int b = 0; b < px; ++b) p.Fzzd[mn] += p.Fxzzd1[b + px * mn] * dA[b];
    for (int n2 = 0; n2 < np; ++n2)
        for (int c = 0; c < px; ++c)
            for (long ab = 0; ab < pp; ++ab)
                p.Fxxzd1[ab + pp * n2] += p.Fxxxz[ab + pp * (c + px * n2)] * dA[c];
    for (int n2 = 0; n2 < np; ++n2)
        for (int b = 0; b < px; ++b)
            for (int a = 0; a < px; ++a)
                p.Fxzd[a + px * n2] += p.Fxxzd1[a + px * (b + px * n2)] * dA[b];
}

// The score side's sums move with the step: S_PP, S_eP over all plain
// persons, GPz, GPx over those at risk.
void advance_score_sums(RecordFit& f) {
    PooledPlain& p = *f.var.pool;
    const int px = p.px, np = p.np;
    const double* C = p.C;
    // X = sum_R P(k-1) (dM q)', Y = sum_R epshat (dM q)', Q2 = sum_R dM^2 q q'
    for (int n2 = 0; n2 < np; ++n2)
        for (int m = 0; m < np; ++m) {
            const long e = m + np * n2;
            double x = p.JPq[e] - p.GPzd[e], y = p.Jeq[e] - p.Fexzd[e];
            double q2 = p.Jq1[e] + p.Fzzd[e];
            for (int a = 0; a < px; ++a) {
                x -= p.GPxd[m + np * a] * C[n2 + np * a];
                y -= p.Fexxd[m + np * a] * C[n2 + np * a];
                q2 += C[m + np * a] * p.Fxzd[a + px * n2] + p.Fxzd[a + px * m] * C[n2 + np * a];
                for (int b = 0; b < px; ++b) q2 += C[m + np * a] * p.F4d2[a + px * b] * C[n2 + np * b];
            }
            p.X[e] = x;
            p.Y[e] = y;
            p.Q2[e] = q2;
        }
    for (int n2 = 0; n2 < np; ++n2)
        for (int m = 0; m < np; ++m) {
            p.SPP[m + np * n2] += p.X[m + np * n2] + p.X[n2 + np * m] + p.Q2[m + np * n2];
            p.SeP[m + np * n2] += p.Y[m + np * n2];
        }
    // GPz += Jrqxz - Fxzzd1[b, m, n] - C Fxxzd1[., b, n];
    // GPx += Jrqxx - Fxxzd1[a, b, m] - C F4d1[., a, b]
    for (int n2 = 0; n2 < np; ++n2)
        for (int b = 0; b < px; ++b)
            for (int m = 0; m < np; ++m) {
                double s = p.Jrqxz[m + np * (b + px * n2)] - p.Fxzzd1[b + px * (m + np * n2)];
                for (int a = 0; a < px; ++a) s -= C[m + np * a] * p.Fxxzd1[a + px * (b + px * n2)];
                p.GPz[m + np * (b + px * n2)] += s;
            }
    for (int b = 0; b < px; ++b)
        for (int a = 0; a < px; ++a)
            for (int m = 0; m < np; ++m) {
                double s = p.Jrqxx[m + np * (a + px * b)] - p.Fxxzd1[a + px * (b + px * m)];
                for (int t = 0; t < px; ++t) s -= C[m + np * t] * p.F4d1[t + px * (a + px * b)];
                p.GPx[m + np * (a + px * b)] += s;
            }
}

// The plain persons' share of the variance of the score process at the
// step, from its sums.
void score_variance(RecordFit& f, const StepView& st, double* sv) {
    const PooledPlain& p = *f.var.pool;
    const int np = p.np;
    const double* Ik = st.Ik;
    // sum Wt Wt' = S_PP - I_k S_eP - S_eP' I_k' + I_k S_ee I_k', on the diagonal
    for (int m = 0; m < np; ++m) {
        double v = p.SPP[m + np * m];
        for (int l = 0; l < np; ++l) {
            v -= 2.0 * Ik[m + np * l] * p.SeP[l + np * m];
            for (int t = 0; t < np; ++t) v += Ik[m + np * l] * p.See[l + np * t] * Ik[m + np * t];
        }
        sv[m] += v;
    }
}

// The jumpers after the step: Z_j(k) = W_k Z_j(k-1) + dM Binv x, Phat_j += q.
void jumpers_after_step(RecordFit& f, const StepView& st) {
    PooledPlain& p = *f.var.pool;
    const RiskSet& rs = f.risk;
    const int px = p.px, np = p.np, k = st.k;
    const double* Bi = st.Bi;
    const bool condS = st.condS;
    for (int u = 0; u < rs.n_jumpers; ++u) {
        const int j = rs.jumpers[u], rec = rs.record[j];
        if (rec < 0 || f.design.kind[j] != PLAIN) continue;
        const double r = record_designs(f, rec);
        advance_Z(f, j, k, scaled_u(p, r));
        double* Zj = p.Z + static_cast<long>(j) * px;
        for (int t = 0; t < px; ++t)
            for (int a = 0; a < px; ++a) Zj[a] += Bi[a + px * t] * f.design.xbuf[t];
        if (!condS) continue;
        jumper_q(f.design.xbuf, p);
        for (int m = 0; m < np; ++m) p.P[static_cast<long>(j) * np + m] += p.q[m];
    }
}

}  // namespace

void pooled_variance_step(RecordFit& f, int k, double* var, double* sv, double* band) {
    const LastPass& lp = f.last;
    const long pp = static_cast<long>(f.size.px) * f.size.px;
    StepView v;
    v.k = k;
    v.condS = score_has_survival_terms(f.size);
    v.dA = lp.dA + static_cast<long>(k) * f.size.px;
    v.Bi = lp.Binv + k * pp;
    v.V = lp.V + k * pp;
    v.Ath = lp.Ath + static_cast<long>(k) * f.size.px * f.size.np;
    v.Ik = lp.Is + static_cast<long>(k) * f.size.np * f.size.np;
    step_C(f.size, f.last, f.var.Gprop, *f.var.pool, k);
    jumper_sums(f, v);
    contract_risk_sums(f, v);
    variance_of_A(f, v, var, band);
    if (f.size.estany) {
        if (v.condS) {
            contract_score_sums(f, v);
            advance_score_sums(f);
        }
        score_variance(f, v, sv);
    }
    jumpers_after_step(f, v);
    advance_running_sums(f.last, *f.var.pool, k);
    poll_interrupt(pp * pp * (f.size.np + 1) * (f.size.np + 1));
}
