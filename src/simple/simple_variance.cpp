// Variance stage: iid decompositions of theta, of A(t) and of the score
// process from the stores of the last iteration, the robust variances, and
// the parameter outputs.
#include <cmath>
#include <cstring>
#include <utility>

#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"

namespace {

// prop1[l] = sum over m = l .. T-1 of qmat[m] (I - pmat[l]) ... (I - pmat[m-1]),
// the products formed left to right: how a martingale term at jump l moves
// the later score increments through A.  Quadratic in T, once per call.
void form_prop1(SimpleFit& f) {
    const int T = f.T, px = f.px, np = f.np;
    double* acc = zeros(static_cast<std::size_t>(px) * px);
    double* next = zeros(static_cast<std::size_t>(px) * px);
    for (int l = 1; l < T; ++l) {
        double* R = f.prop1 + static_cast<std::size_t>(l) * np * px;
        std::memset(acc, 0, sizeof(double) * px * px);
        for (int c = 0; c < px; ++c) acc[c + px * c] = 1.0;
        for (int m = l; m < T; ++m) {
            const double* Q = f.qmat + static_cast<std::size_t>(m) * np * px;
            for (int c = 0; c < px; ++c)
                for (int q = 0; q < px; ++q) {
                    const double aqc = acc[q + px * c];
                    for (int r = 0; r < np; ++r) R[r + np * c] += Q[r + np * q] * aqc;
                }
            if (m == T - 1) break;
            // acc = acc (I - pmat[m])
            const double* P = f.pmat + static_cast<std::size_t>(m) * px * px;
            for (int c = 0; c < px; ++c)
                for (int r = 0; r < px; ++r) {
                    double s = acc[r + px * c];
                    for (int q = 0; q < px; ++q) s -= acc[r + px * q] * P[q + px * c];
                    next[r + px * c] = s;
                }
            std::swap(acc, next);
        }
    }
    call_free(acc);
    call_free(next);
}

// The martingale part of person i's iid term of A(t_l),
//   a_i(l) = sum over k <= l of Prop(k, l)' gx_i(k) (dN_i(k) - dlam_i(k)),
// with Prop(k, l) = (I - pmat[k+1]) ... (I - pmat[l]) and Prop(l, l) = I - pmat[l].
// Without a table it is carried by the recursion
//   b(l) = (I - pmat[l])' (b(l-1) + gx(l-1) c(l-1)),  a(l) = b(l) + (I - pmat[l])' gx(l) c(l),
// which gives the same numbers at a cost linear in the number of jumps.
struct MartingalePart {
    double *b, *carry, *u, *w;
};

void apply_step_transpose(const SimpleFit& f, int l, const double* in, double* out) {
    const double* P = f.pmat + static_cast<std::size_t>(l) * f.px * f.px;
    mat_tvec(P, f.px, f.px, in, out);
    for (int c = 0; c < f.px; ++c) out[c] = in[c] - out[c];
}

void martingale_part(const SimpleFit& f, MartingalePart& m, int i, int l, double* a) {
    const int px = f.px, T = f.T;
    const std::size_t row = static_cast<std::size_t>(i) * T;
    const double* g = f.gx + (row + l) * px;
    const double cl = events_at(f.grid, i, l) - f.dlam[row + l];
    if (f.policy->table) {
        for (int c = 0; c < px; ++c) a[c] = 0.0;
        if (!f.table_available) return;
        for (int k = 1; k <= l; ++k) {
            matrix* Pr = f.policy->table->entry(T, k, l);
            mat_tvec(Pr->entries, px, px, f.gx + (row + k) * px, m.u);
            const double dl = f.dlam[row + k];
            for (int c = 0; c < px; ++c) a[c] -= dl * m.u[c];
            const int events = events_at(f.grid, i, k);
            for (int c = 0; c < px; ++c) a[c] += events * m.u[c];
        }
        return;
    }
    if (l == 1) {
        for (int c = 0; c < px; ++c) m.b[c] = 0.0;
    } else {
        apply_step_transpose(f, l, m.carry, m.b);
    }
    for (int c = 0; c < px; ++c) m.w[c] = g[c] * cl;
    apply_step_transpose(f, l, m.w, m.u);
    for (int c = 0; c < px; ++c) {
        a[c] = m.b[c] + m.u[c];
        m.carry[c] = m.b[c] + m.w[c];
    }
}

// v = zr_i(l) + prop1[l] gx_i(l): person i's score term at jump l, with
// the propagation of its martingale through A.
void score_term(const SimpleFit& f, int i, int l, double* v) {
    const int px = f.px, np = f.np;
    const std::size_t at = static_cast<std::size_t>(i) * f.T + l;
    mat_vec(f.prop1 + static_cast<std::size_t>(l) * np * px, np, px, f.gx + at * px, v);
    const double* z = f.zr + at * np;
    for (int k = 0; k < np; ++k) v[k] += z[k];
}

}  // namespace

void variance_stage(SimpleFit& f) {
    const SimpleArgs& a = *f.a;
    const int T = f.T, n = f.n, px = f.px, np = f.np, ng = f.ng, off = f.off, pz = f.pz;
    const bool keep = *a.resample == 1;
    f.Omega = new_block(np, np);
    f.OmegaIid = new_block(np, np);
    f.Vs = new_block(np, np);
    f.Svar = zeros(static_cast<std::size_t>(T) * np);
    f.prop1 = zeros(static_cast<std::size_t>(T) * np * px);
    if (keep) {
        f.aiidfull = zeros(static_cast<std::size_t>(n) * T * px);
        if (f.betaest) f.sbeta = zeros(static_cast<std::size_t>(n) * T * pz);
    }
    double* V = zeros(static_cast<std::size_t>(T) * px);
    double* vstore = zeros(static_cast<std::size_t>(T) * np);
    double* eps = zeros(np);
    double* run = zeros(np);
    double* th = zeros(np);
    double* e = zeros(np);
    double* full = zeros(px);
    MartingalePart mp{zeros(px), zeros(px), zeros(px), zeros(px)};

    if (f.iidcond) form_prop1(f);
    if (f.policy->table && f.table_available) f.policy->table->form(T, px, f.pmat);
    for (int l = 1; l < T; ++l) a.est[l] = a.estvar[l] = a.estvar2[l] = a.scoreproc[l] = a.times[l];

    for (int i = 0; i < n; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * T;
        const double* gs = f.gscore + static_cast<std::size_t>(i) * ng;
        // eps_i: the person's iid term of the score, summed over the jumps
        std::memset(eps, 0, sizeof(double) * np);
        for (int l = 1; l < T; ++l) {
            const int events = events_at(f.grid, i, l);
            if (f.iidcond) {
                double* v = vstore + static_cast<std::size_t>(l) * np;
                score_term(f, i, l, v);
                if (events > 0) {
                    add_outer(f.Omega.entries, np, np, events, v, v);
                    for (int k = 0; k < np; ++k) eps[k] += events * v[k];
                }
                for (int k = 0; k < np; ++k) eps[k] -= f.dlam[row + l] * v[k];
            }
            if (f.freqest && l == 1)
                for (int q = 0; q < ng; ++q)
                    for (int p = 0; p < ng; ++p) ME(&f.Omega, off + p, off + q) += gs[p] * gs[q];
            if (f.freqest && l == T - 1)
                for (int q = 0; q < ng; ++q) eps[off + q] += gs[q];
        }
        // theta_i = Iinv eps_i
        if (!f.bothfixed) mat_vec(f.Iinv.entries, np, np, eps, th);
        if (!f.bothfixed && T > 1) add_outer(f.OmegaIid.entries, np, np, 1.0, th, th);
        if (*a.iidflag == 1 && f.betaest && T > 1)
            for (int m = 0; m < pz; ++m) a.iidbeta[i + n * m] = th[m];

        std::memset(run, 0, sizeof(double) * np);
        for (int l = 1; l < T; ++l) {
            const int events = events_at(f.grid, i, l);
            if (f.iidcond) {
                const double* v = vstore + static_cast<std::size_t>(l) * np;
                for (int k = 0; k < np; ++k) run[k] += events * v[k];
                for (int k = 0; k < np; ++k) run[k] -= f.dlam[row + l] * v[k];
            }
            // full iid term of A(t_l): martingale part + dA/dtheta theta_i
            martingale_part(f, mp, i, l, full);
            if (!f.bothfixed) {
                const double* dAdt = f.dadtheta + static_cast<std::size_t>(l) * px * np;
                for (int k = 0; k < np; ++k)
                    for (int c = 0; c < px; ++c) full[c] += dAdt[c + px * k] * th[k];
            }
            for (int c = 0; c < px; ++c) V[static_cast<std::size_t>(l) * px + c] += full[c] * full[c];
            if (*a.iidflag == 1)
                for (int c = 0; c < px; ++c) a.iidest[l + T * (c + px * i)] = full[c];
            if (keep) std::memcpy(f.aiidfull + (row + l) * px, full, sizeof(double) * px);
            // iid term of the score process at jump l, corrected for theta
            if (!f.bothfixed) {
                const double* Dl = f.dcum + static_cast<std::size_t>(l) * np * np;
                mat_vec(Dl, np, np, th, e);
                for (int k = 0; k < np; ++k) e[k] = run[k] - e[k];
                if (f.freqest)
                    for (int q = 0; q < ng; ++q) e[off + q] += gs[q];
                if (keep && f.betaest) std::memcpy(f.sbeta + (row + l) * pz, e, sizeof(double) * pz);
                double* sv = f.Svar + static_cast<std::size_t>(l) * np;
                for (int k = 0; k < np; ++k) sv[k] += e[k] * e[k];
            }
            if (*a.residflag == 1) a.resid[l + T * i] = events - f.dlam[row + l];
        }
    }
    for (int l = 1; l < T; ++l)
        for (int c = 0; c < px; ++c)
            a.estvar[l + T * (c + 1)] = a.estvar2[l + T * (c + 1)] =
                V[static_cast<std::size_t>(l) * px + c];
    // Vs = Iinv Omega Iinv': Iinv is the inverse of the score's derivative,
    // which is not symmetric when x(h) varies over the pairs
    if (!f.bothfixed && np > 0) {
        matrix IO = new_block(np, np);
        MxA(&f.Iinv, &f.Omega, &IO);
        MAt(&IO, &f.Iinv, &f.Vs);
        call_free(IO.entries);
    }
}

void parameter_outputs(SimpleFit& f) {
    const SimpleArgs& a = *f.a;
    const int np = f.np;
    for (int k = 0; k < np; ++k) a.scoreout[k] = f.score.entries[k];
    if (f.freqest)
        for (int l = 0; l < f.ng; ++l) a.gamma[l] = f.theta.entries[f.off + l];
    for (int k = 0; k < np; ++k) {
        a.thetaout[k] = f.theta.entries[k];
        a.outzero[0] = 0.0;
        for (int m = 0; m < np; ++m) {
            a.Iinv[k + np * m] = ME(&f.Iinv, k, m);
            a.thetavar[k + np * m] = ME(&f.Vs, k, m);
            a.thetarobvar[k + np * m] = ME(&f.OmegaIid, k, m);
        }
    }
}
