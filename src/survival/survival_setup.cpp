// Set-up and release of a record-table survival fit.
#include <cstring>

#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"

void* fit_take_bytes(Fit& f, std::size_t count, std::size_t size, bool host) {
    if (f.nblocks == f.capacity) {
        const int grown = f.capacity ? 2 * f.capacity : 64;
        void** list = scratch<void*>(grown);
        if (f.nblocks) std::memcpy(list, f.blocks, sizeof(void*) * f.nblocks);
        call_free(f.blocks);
        f.blocks = list;
        f.capacity = grown;
    }
    if (count == 0) count = 1;
    void* block = host ? host_calloc(count, size) : scratch_calloc(count, size);
    f.blocks[f.nblocks++] = block;
    return block;
}

namespace {

std::size_t sz(long a, long b = 1, long c = 1, long d = 1) {
    return static_cast<std::size_t>(a) * b * c * d;
}

vector* take_vector(Fit& f, int length) {
    vector* v = static_cast<vector*>(fit_take_bytes(f, 1, sizeof(vector), true));
    v->length = length;
    v->entries = static_cast<double*>(fit_take_bytes(f, sz(length), sizeof(double), true));
    return v;
}

matrix* take_matrix(Fit& f, int nrow, int ncol) {
    matrix* M = static_cast<matrix*>(fit_take_bytes(f, 1, sizeof(matrix), true));
    M->nrow = nrow;
    M->ncol = ncol;
    M->entries = static_cast<double*>(fit_take_bytes(f, sz(nrow, ncol), sizeof(double), true));
    return M;
}

}  // namespace

// Sizes, switches, zero-filled storage for every step, person and
// parameter; theta from betastart and gamma; est(0, 0) = t_0.
void set_up(Fit& f, const SurvivalArgs& a, const RowPolicy& policy) {
    f = Fit{};
    f.args = &a;
    f.policy = &policy;
    f.nT = *a.Ntimes;
    f.n = *a.npersons;
    f.nrec = *a.nrec;
    f.px = *a.px;
    f.pz = *a.pz;
    f.ng = *a.ng;
    f.nhap = *a.nhap;
    f.K = f.nhap - 1;
    f.estbeta = *a.betafixed == 0;
    f.estgamma = *a.freqfixed == 0;
    f.survgamma = f.estgamma && *a.genoonly == 0;
    f.estany = f.estbeta || f.estgamma;
    f.np = (f.estbeta ? f.pz : 0) + (f.estgamma ? f.ng : 0);
    f.off = f.estbeta ? f.pz : 0;
    const int n = f.n, nT = f.nT, px = f.px, np = f.np, K = f.K > 0 ? f.K : 0;

    f.theta = take_vector(f, np);
    f.beta = take_vector(f, f.pz);
    f.U = take_vector(f, np);
    f.delta = take_vector(f, np);
    f.I = take_matrix(f, np, np);
    f.Hinv = take_matrix(f, np, np);
    f.II = take_matrix(f, np, np);
    f.sumscore = 0.0;
    f.maxdelt = 10.0;
    f.jumper = 0;

    f.B = take_matrix(f, px, px);
    f.Binv = take_matrix(f, px, px);
    f.dA = take_vector(f, px);
    f.E = fit_take<double>(f, sz(np, px));
    f.Es = fit_take<double>(f, sz(np, px));
    f.MdA = fit_take<double>(f, sz(np, px));
    f.col = fit_take<double>(f, sz(np, px));
    f.J = fit_take<double>(f, sz(np, np));
    f.Athrun = fit_take<double>(f, sz(px, np));
    f.dAth = fit_take<double>(f, sz(px, np));
    f.Aprev = fit_take<double>(f, sz(px));
    f.work_px = fit_take<double>(f, sz(px));
    f.work_np = fit_take<double>(f, sz(np));
    f.work_px2 = fit_take<double>(f, sz(px));
    f.work_pxpx = fit_take<double>(f, sz(px, px));
    f.work_pxpx2 = fit_take<double>(f, sz(px, px));
    f.work_npnp = fit_take<double>(f, sz(np, np));
    f.work_npnp2 = fit_take<double>(f, sz(np, np));

    StepTerms& st = f.step;
    st.Y = fit_take<int>(f, sz(n));
    st.record = fit_take<int>(f, sz(n));
    st.a = fit_take<double>(f, sz(n));
    st.Xt = fit_take<double>(f, sz(n, px));
    st.d = fit_take<double>(f, sz(n, np));
    st.da = fit_take<double>(f, sz(n, np));
    st.dXT = fit_take<double>(f, sz(n, np, px));
    st.dXA = fit_take<double>(f, sz(n, px, px));
    st.lam = fit_take<double>(f, sz(n));
    st.tauT = fit_take<double>(f, sz(n, np));

    PersonSums& ps = f.sums;
    ps.Gx = fit_take<double>(f, sz(px));
    ps.S1th = fit_take<double>(f, sz(np));
    ps.S0th = fit_take<double>(f, sz(np));
    ps.Hth = fit_take<double>(f, sz(np, px));
    ps.S0A = fit_take<double>(f, sz(px));
    ps.HA = fit_take<double>(f, sz(px, px));
    ps.xrow = take_vector(f, *a.xcols);
    ps.zrow = take_vector(f, *a.zcols);
    ps.xh = take_vector(f, px);
    ps.zh = take_vector(f, f.pz);
    ps.q = fit_take<double>(f, sz(K));
    ps.G = fit_take<double>(f, sz(f.ng));

    f.sigma = fit_take<double>(f, sz(K));
    f.H = fit_take<double>(f, sz(K, K));
    f.personscore = fit_take<vector*>(f, sz(n));
    for (int i = 0; i < n; ++i) f.personscore[i] = take_vector(f, K);

    LastPass& lp = f.last;
    lp.Uproc = fit_take<double>(f, sz(nT, np));
    lp.V = fit_take<double>(f, sz(nT, px, px));
    lp.R = fit_take<double>(f, sz(nT, np, px));
    lp.Ath = fit_take<double>(f, sz(nT, px, np));
    lp.Is = fit_take<double>(f, sz(nT, np, np));
    lp.phi = fit_take<double>(f, sz(nT, n, px));
    lp.u = fit_take<double>(f, sz(nT, n, np));
    lp.dLam = fit_take<double>(f, sz(nT, n));
    lp.jumper = fit_take<int>(f, sz(nT));
    lp.g = fit_take<double>(f, sz(n, f.ng));

    if (nT >= 1) a.est[0] = a.times[0];
    for (int m = 0; m < f.pz; ++m) VE(f.beta, m) = a.betastart[m];
    if (f.estbeta)
        for (int m = 0; m < f.pz; ++m) VE(f.theta, m) = a.betastart[m];
    if (f.estgamma)
        for (int k = 0; k < f.ng; ++k) VE(f.theta, f.off + k) = a.gamma[k];
}

void release(Fit& f) {
    for (int b = 0; b < f.nblocks; ++b) call_free(f.blocks[b]);
    call_free(f.blocks);
    f.blocks = nullptr;
    f.nblocks = f.capacity = 0;
}
