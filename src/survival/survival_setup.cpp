// Set-up of a record-table survival fit: sizes, storage, the
// design tables, the records on the grid and the kind of every person.
#include <algorithm>

#include "design/design_tables.h"
#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

namespace {

std::size_t sz(long a, long b = 1, long c = 1, long d = 1) {
    return static_cast<std::size_t>(a) * b * c * d;
}

// A design given as a table is read from it; any other call is evaluated
// in env, and its values are kept in a table of the same layout.
double* design_table(RecordFit& f, SEXP design, const char* name, int width, bool& given) {
    given = is_design_table(design);
    if (!given) return scratch<double>(sz(f.ntab, width));
    // the entry reads the table in place and never writes to it
    return const_cast<double*>(
        design_table_values(design, name, f.ntab, width, "record and pair"));
}

// Records of one person that overlap in time make the person's covariates
// those of the last covering record in table order: such persons are
// scanned at every step.
void mark_overlapping(RecordFit& f, int* overlapping) {
    const SurvivalArgs& a = *f.args;
    int* count = scratch<int>(sz(f.n + 1));
    for (int k = 0; k < f.nrec; ++k) ++count[a.id[k] + 1];
    for (int i = 0; i < f.n; ++i) count[i + 1] += count[i];
    int* list = scratch<int>(sz(f.nrec));
    int* fill = scratch<int>(sz(f.n));
    for (int i = 0; i < f.n; ++i) fill[i] = count[i];
    for (int k = 0; k < f.nrec; ++k) list[fill[a.id[k]]++] = k;
    for (int i = 0; i < f.n; ++i)
        for (int u = count[i]; u < count[i + 1]; ++u)
            for (int v = u + 1; v < count[i + 1]; ++v) {
                const int k = list[u], l = list[v];
                if (a.entry[k] < a.exit[l] && a.entry[l] < a.exit[k]) overlapping[i] = 1;
            }
}

// The jumpers of every step: with ties, every record ending in an event at
// t_s; without, the last such record in table order.
void place_events(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    RiskSet& rs = f.risk;
    const int T = f.T;
    auto event_at = [&](int k, int s) {
        return a.status[k] == 1 && a.exit[k] == a.times[s] && a.entry[k] < a.times[s];
    };
    rs.single_jumper = scratch<int>(sz(T));
    for (int s = 0; s < T; ++s) rs.single_jumper[s] = -1;
    if (f.scheduled) {
        for (int k = 0; k < f.nrec; ++k)
            for (int s = f.sched.last[k]; s >= 1 && event_at(k, s); --s)
                if (k > rs.single_jumper[s]) rs.single_jumper[s] = k;
    } else {
        for (int s = 1; s < T; ++s)
            for (int k = 0; k < f.nrec; ++k)
                if (event_at(k, s)) rs.single_jumper[s] = k;
    }
    rs.jump_at = scratch<int>(sz(T + 1));
    rs.jump = scratch<int>(sz(f.nrec));
    if (!f.ties) return;  // one jump per grid time: direct callers only (ties = 0)
    for (int k = 0; k < f.nrec; ++k)
        if (f.sched.last[k] >= 1 && event_at(k, f.sched.last[k])) ++rs.jump_at[f.sched.last[k] + 1];
    for (int s = 0; s < T; ++s) rs.jump_at[s + 1] += rs.jump_at[s];
    int* fill = scratch<int>(sz(T));
    for (int s = 0; s < T; ++s) fill[s] = rs.jump_at[s];
    for (int k = 0; k < f.nrec; ++k)
        if (f.sched.last[k] >= 1 && event_at(k, f.sched.last[k]))
            rs.jump[fill[f.sched.last[k]]++] = k;
}

// Rows of record k that the designs do not tell apart (a heterozygous pair
// listed in both orders, pairs whose designs coincide).
bool rows_all_equal(const RecordFit& f, int k) {
    const long r0 = f.rowstart[k];
    for (long r = r0 + 1; r < f.rowstart[k + 1]; ++r) {
        for (int c = 0; c < f.px; ++c)
            if (f.xtab[r + f.ntab * c] != f.xtab[r0 + f.ntab * c]) return false;
        for (int c = 0; c < f.pz; ++c)
            if (f.ztab[r + f.ntab * c] != f.ztab[r0 + f.ntab * c]) return false;
    }
    return true;
}

// Every prior of person i's rows positive.  Estimated frequencies are
// positive by construction; given ones are checked, since a row with a
// negative prior is reported at every step by the person's own terms.
bool priors_positive(const RecordFit& f, int i) {
    if (f.freqest) return true;
    const SurvivalArgs& a = *f.args;
    const int m = a.npairs[i];
    const int* pp = a.pairs + 2 * static_cast<long>(f.pairstart[i]);
    for (int r = 0; r < f.policy->rows_of(m); ++r)
        if (!(f.policy->prior(pp, m, r, a.freq) > 0.0)) return false;
    return true;
}

// A person is kept with the plain persons when it has one row, or when
// all rows of each of its records are equal and every prior is positive:
// then all its rows share one survival factor exp(-c r), the pair weights
// cancel from rho_i, Xbar_i, Zstar_i and their derivatives (the gamma terms too),
// and its terms are those of one row.
void classify_persons(RecordFit& f, const int* overlapping) {
    const SurvivalArgs& a = *f.args;
    const bool tables = f.xgiven && f.zgiven;
    for (int i = 0; i < f.n; ++i) {
        if (!f.scheduled || !tables || overlapping[i]) f.kind[i] = SCANNED;
        else if (f.policy->rows_of(a.npairs[i]) == 1) f.kind[i] = PLAIN;
        else f.kind[i] = priors_positive(f, i) ? PLAIN : GENERAL;
    }
    for (int k = 0; k < f.nrec; ++k) {
        const int p = a.id[k];
        if (f.kind[p] == PLAIN && !rows_all_equal(f, k)) f.kind[p] = GENERAL;
    }
}

void set_up_records(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int n = f.n, nrec = f.nrec;
    f.pairstart = scratch<int>(sz(n));
    for (int i = 1; i < n; ++i) f.pairstart[i] = f.pairstart[i - 1] + a.npairs[i - 1];
    f.rowstart = scratch<int>(sz(nrec + 1));
    long rows = 0;
    for (int k = 0; k < nrec; ++k) {
        f.rowstart[k] = static_cast<int>(rows);
        rows += f.policy->rows_of(a.npairs[a.id[k]]);
    }
    if (rows > 2147483647L) Rf_error("the records have more than 2^31 rows of designs");
    f.rowstart[nrec] = static_cast<int>(rows);
    f.ntab = rows;
    f.xtab = design_table(f, a.xdesign, "xdesign", f.px, f.xgiven);
    f.ztab = design_table(f, a.zdesign, "zdesign", f.pz, f.zgiven);

    f.scheduled = grid_is_sorted(a.times, f.T);
    if (f.scheduled) {
        int* block = scratch<int>(sz(schedule_ints(f.T, nrec)));
        build_schedule(f.sched, block, a.times, f.T, a.entry, a.exit, nrec);
    }
    f.kind = scratch<int>(sz(n));
    int* overlapping = scratch<int>(sz(n));
    if (f.scheduled) mark_overlapping(f, overlapping);
    classify_persons(f, overlapping);
    RiskSet& rs = f.risk;
    rs.record = scratch<int>(sz(n));
    rs.plain = scratch<int>(sz(n));
    rs.plain_pos = scratch<int>(sz(n));
    rs.general = scratch<int>(sz(n));
    rs.general_pos = scratch<int>(sz(n));
    rs.scanned = scratch<int>(sz(n));
    rs.mark = scratch<int>(sz(n));
    rs.jumpers = scratch<int>(sz(nrec + 1));
    rs.scanned_records = scratch<int>(sz(nrec));
    rs.n_scanned_records = 0;
    for (int k = 0; k < nrec; ++k)
        if (f.kind[a.id[k]] == SCANNED) rs.scanned_records[rs.n_scanned_records++] = k;
    place_events(f);
}

}  // namespace

// Sizes, switches, zero-filled storage for every step, person and
// parameter; theta from betastart and gamma; est(0, 0) = t_0.
void set_up(RecordFit& f, const SurvivalArgs& a, const RecordRowPolicy& policy) {
    f = RecordFit{};
    f.args = &a;
    f.policy = &policy;
    set_sizes_and_theta_layout(f, a);
    f.T = *a.Ntimes;
    f.nrec = *a.nrec;
    f.estany = f.betaest || f.freqest;
    f.ties = *a.ties == 1;
    const int n = f.n, T = f.T, px = f.px, pz = f.pz, np = f.np, nlogodds = f.K > 0 ? f.K : 0;

    f.theta = new_vector(np);
    f.beta = new_vector(pz);
    f.U = new_vector(np);
    f.delta = new_vector(np);
    f.I = new_matrix(np, np);
    f.Hinv = new_matrix(np, np);
    f.II = new_matrix(np, np);
    f.sumscore = 0.0;
    // The damped phase ends once a step's size (absolute sum) falls below
    // stepsize; starting above any reasonable stepsize keeps it damped
    // until the first step has been measured.
    f.maxdelt = 10.0;
    f.jumper = 0;

    f.B = new_matrix(px, px);
    f.Binv = new_matrix(px, px);
    f.dA = new_vector(px);
    StepSums& ss = f.sums;
    ss.E = scratch<double>(sz(np, px));
    ss.M = scratch<double>(sz(np, px, px));
    ss.T = scratch<double>(sz(np, np, px));
    ss.Y = scratch<double>(sz(px, px, px));
    ss.Rd = scratch<double>(sz(px, np, px));
    ss.aXj = scratch<double>(sz(px));
    ss.dj = scratch<double>(sz(np));
    ss.colj = scratch<double>(sz(np, px));
    PlainSums& one = f.one;
    one.B = scratch<double>(sz(px, px));
    one.E = scratch<double>(sz(pz, px));
    one.M = scratch<double>(sz(pz, px, px));
    one.T = scratch<double>(sz(pz, pz, px));
    one.carried = scratch<int>(sz(px));
    f.Es = scratch<double>(sz(np, px));
    f.col = scratch<double>(sz(np, px));
    f.J = scratch<double>(sz(np, np));
    f.Athrun = scratch<double>(sz(px, np));
    f.Aprev = scratch<double>(sz(px));
    f.xbuf = scratch<double>(sz(px));
    f.zbuf = scratch<double>(sz(pz));
    f.work_px = scratch<double>(sz(px));
    f.work_np = scratch<double>(sz(np));
    f.work_px2 = scratch<double>(sz(px));
    f.work_pxpx = scratch<double>(sz(px, px));
    f.work_pxpx2 = scratch<double>(sz(px, px));
    f.work_npnp = scratch<double>(sz(np, np));
    f.work_npnp2 = scratch<double>(sz(np, np));
    f.phi_i = scratch<double>(sz(px));
    f.q_i = scratch<double>(sz(np));
    f.u_i = scratch<double>(sz(np));
    f.events = scratch<int>(sz(n));

    StepTerms& st = f.step;
    st.rho = scratch<double>(sz(n));
    st.Xbar = scratch<double>(sz(n, px));
    st.Zstar = scratch<double>(sz(n, np));
    st.drho = scratch<double>(sz(n, np));
    st.DX = scratch<double>(sz(n, np, px));
    st.DA = scratch<double>(sz(n, px, px));

    PersonSums& ps = f.ps;
    ps.N = scratch<double>(sz(px));
    ps.dE = scratch<double>(sz(np));
    ps.dW = scratch<double>(sz(np));
    ps.dN = scratch<double>(sz(np, px));
    ps.dWA = scratch<double>(sz(px));
    ps.dNA = scratch<double>(sz(px, px));
    ps.xrow = new_vector(*a.xcols);
    ps.zrow = new_vector(*a.zcols);
    ps.xh = new_vector(px);
    ps.zh = new_vector(pz);
    ps.G = scratch<double>(sz(f.ng));
    f.threads = engine_threads();
    f.block_persons = persons_per_block(n, person_block_width(f));
    f.block_sums = scratch<double>(
        sz((n + f.block_persons - 1) / f.block_persons + 1) * person_block_width(f));
    // each thread's row sums in one block, a spare cache line at each end,
    // and its design row a slice of whole lines: threads share no line
    f.thread_ps = scratch<PersonSums>(f.threads * thread_record_stride<PersonSums>());
    f.thread_xz = scratch<double>(f.threads * thread_stride(px + pz));
    for (int t = 0; t < f.threads; ++t) {
        PersonSums& own = f.thread_ps[t * thread_record_stride<PersonSums>()];
        const std::size_t sizes[] = {sz(px), sz(np), sz(np), sz(np, px), sz(px), sz(px, px), sz(f.ng)};
        double** arrays[] = {&own.N, &own.dE, &own.dW, &own.dN, &own.dWA, &own.dNA, &own.G};
        std::size_t total = 16;
        for (std::size_t size : sizes) total += size;
        double* at = scratch<double>(total) + 8;
        for (int k = 0; k < 7; ++k) {
            *arrays[k] = at;
            at += sizes[k];
        }
    }
    f.Df = scratch<double>(sz(f.ng));

    f.sigma = scratch<double>(sz(nlogodds));
    f.H = scratch<double>(sz(nlogodds, nlogodds));
    f.personscore = scratch<vector*>(sz(n));
    for (int i = 0; i < n; ++i) f.personscore[i] = new_vector(nlogodds);

    LastPass& lp = f.last;
    lp.Uproc = scratch<double>(sz(T, np));
    lp.V = scratch<double>(sz(T, px, px));
    lp.R = scratch<double>(sz(T, np, px));
    lp.Ath = scratch<double>(sz(T, px, np));
    lp.Is = scratch<double>(sz(T, np, np));
    lp.Binv = scratch<double>(sz(T, px, px));
    lp.E = scratch<double>(sz(T, np, px));
    lp.dA = scratch<double>(sz(T, px));
    lp.jumper = scratch<int>(sz(T));
    lp.g = scratch<double>(sz(n, f.ng));

    set_up_records(f);
    f.progress = progress_from(a.env);

    if (T >= 1) a.est[0] = a.times[0];
    for (int m = 0; m < pz; ++m) VE(f.beta, m) = a.betastart[m];
    if (f.betaest)
        for (int m = 0; m < pz; ++m) VE(f.theta, m) = a.betastart[m];
    if (f.freqest)
        for (int k = 0; k < f.ng; ++k) VE(f.theta, f.off + k) = a.gamma[k];
}
