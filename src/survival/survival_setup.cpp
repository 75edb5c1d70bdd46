// Set-up of a record-table survival fit: sizes, storage, the
// design tables, the records on the grid and the kind of every person.
#include <algorithm>

#include "design/design_tables.h"
#include "survival/survival_fit.h"
#include "toolkit/call_storage.h"
#include "toolkit/threads.h"

void* fit_take_bytes(RecordFit&, std::size_t count, std::size_t size, bool host) {
    if (count == 0) count = 1;
    return host ? host_calloc(count, size) : scratch_calloc(count, size);
}

namespace {

std::size_t sz(long a, long b = 1, long c = 1, long d = 1) {
    return static_cast<std::size_t>(a) * b * c * d;
}

vector* take_vector(RecordFit& f, int length) {
    vector* v = static_cast<vector*>(fit_take_bytes(f, 1, sizeof(vector), true));
    v->length = length;
    v->entries = static_cast<double*>(fit_take_bytes(f, sz(length), sizeof(double), true));
    return v;
}

matrix* take_matrix(RecordFit& f, int nrow, int ncol) {
    matrix* M = static_cast<matrix*>(fit_take_bytes(f, 1, sizeof(matrix), true));
    M->nrow = nrow;
    M->ncol = ncol;
    M->entries = static_cast<double*>(fit_take_bytes(f, sz(nrow, ncol), sizeof(double), true));
    return M;
}

// A design given as a table is read from it; any other call is evaluated
// in env, and its values are kept in a table of the same layout.
double* design_table(RecordFit& f, SEXP design, const char* name, int width, bool& given) {
    given = is_design_table(design);
    if (!given) return fit_take<double>(f, sz(f.ntab, width));
    // the entry reads the table in place and never writes to it
    return const_cast<double*>(
        design_table_values(design, name, f.ntab, width, "record and pair"));
}

// Records of one person that overlap in time make the person's covariates
// those of the last covering record in table order: such persons are
// scanned at every step.
void mark_overlapping(RecordFit& f, int* overlapping) {
    const SurvivalArgs& a = *f.args;
    int* count = fit_take<int>(f, sz(f.n + 1));
    for (int k = 0; k < f.nrec; ++k) ++count[a.id[k] + 1];
    for (int i = 0; i < f.n; ++i) count[i + 1] += count[i];
    int* list = fit_take<int>(f, sz(f.nrec));
    int* fill = fit_take<int>(f, sz(f.n));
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
    const int nT = f.nT;
    auto event_at = [&](int k, int s) {
        return a.status[k] == 1 && a.exit[k] == a.times[s] && a.entry[k] < a.times[s];
    };
    rs.single_jumper = fit_take<int>(f, sz(nT));
    for (int s = 0; s < nT; ++s) rs.single_jumper[s] = -1;
    if (f.scheduled) {
        for (int k = 0; k < f.nrec; ++k)
            for (int s = f.sched.last[k]; s >= 1 && event_at(k, s); --s)
                if (k > rs.single_jumper[s]) rs.single_jumper[s] = k;
    } else {
        for (int s = 1; s < nT; ++s)
            for (int k = 0; k < f.nrec; ++k)
                if (event_at(k, s)) rs.single_jumper[s] = k;
    }
    rs.jump_at = fit_take<int>(f, sz(nT + 1));
    rs.jump = fit_take<int>(f, sz(f.nrec));
    if (!f.ties) return;
    for (int k = 0; k < f.nrec; ++k)
        if (f.sched.last[k] >= 1 && event_at(k, f.sched.last[k])) ++rs.jump_at[f.sched.last[k] + 1];
    for (int s = 0; s < nT; ++s) rs.jump_at[s + 1] += rs.jump_at[s];
    int* fill = fit_take<int>(f, sz(nT));
    for (int s = 0; s < nT; ++s) fill[s] = rs.jump_at[s];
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

// A person is kept with the one-row persons when it has one row, or when
// all rows of each of its records are equal and every prior is positive:
// then all its rows share one survival factor exp(-c r), the pair weights
// cancel from a_i, Xt_i, d_i and their derivatives (the gamma terms too),
// and its terms are those of one row.
void classify_persons(RecordFit& f, const int* overlapping) {
    const SurvivalArgs& a = *f.args;
    const bool tables = f.xgiven && f.zgiven;
    for (int i = 0; i < f.n; ++i) {
        if (!f.scheduled || !tables || overlapping[i]) f.kind[i] = SCANNED;
        else if (f.policy->rows_of(a.npairs[i]) == 1) f.kind[i] = ONE_ROW;
        else f.kind[i] = priors_positive(f, i) ? ONE_ROW : SEVERAL_ROWS;
    }
    for (int k = 0; k < f.nrec; ++k) {
        const int p = a.id[k];
        if (f.kind[p] == ONE_ROW && !rows_all_equal(f, k)) f.kind[p] = SEVERAL_ROWS;
    }
}

void set_up_records(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int n = f.n, nrec = f.nrec;
    f.pairstart = fit_take<int>(f, sz(n));
    for (int i = 1; i < n; ++i) f.pairstart[i] = f.pairstart[i - 1] + a.npairs[i - 1];
    f.rowstart = fit_take<int>(f, sz(nrec + 1));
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

    f.scheduled = grid_is_sorted(a.times, f.nT);
    if (f.scheduled) {
        int* block = fit_take<int>(f, sz(schedule_ints(f.nT, nrec)));
        build_schedule(f.sched, block, a.times, f.nT, a.entry, a.exit, nrec);
    }
    f.kind = fit_take<int>(f, sz(n));
    int* overlapping = fit_take<int>(f, sz(n));
    if (f.scheduled) mark_overlapping(f, overlapping);
    classify_persons(f, overlapping);
    RiskSet& rs = f.risk;
    rs.record = fit_take<int>(f, sz(n));
    rs.one_row = fit_take<int>(f, sz(n));
    rs.one_row_pos = fit_take<int>(f, sz(n));
    rs.several = fit_take<int>(f, sz(n));
    rs.several_pos = fit_take<int>(f, sz(n));
    rs.scanned = fit_take<int>(f, sz(n));
    rs.mark = fit_take<int>(f, sz(n));
    rs.jumpers = fit_take<int>(f, sz(nrec + 1));
    rs.scanned_records = fit_take<int>(f, sz(nrec));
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
    f.nT = *a.Ntimes;
    f.nrec = *a.nrec;
    f.estany = f.betaest || f.freqest;
    f.ties = *a.ties == 1;
    const int n = f.n, nT = f.nT, px = f.px, pz = f.pz, np = f.np, K = f.K > 0 ? f.K : 0;

    f.theta = take_vector(f, np);
    f.beta = take_vector(f, pz);
    f.U = take_vector(f, np);
    f.delta = take_vector(f, np);
    f.I = take_matrix(f, np, np);
    f.Hinv = take_matrix(f, np, np);
    f.II = take_matrix(f, np, np);
    f.sumscore = 0.0;
    // The damped phase ends once a step's size (absolute sum) falls below
    // stepsize; starting above any reasonable stepsize keeps it damped
    // until the first step has been measured.
    f.maxdelt = 10.0;
    f.jumper = 0;

    f.B = take_matrix(f, px, px);
    f.Binv = take_matrix(f, px, px);
    f.dA = take_vector(f, px);
    StepSums& ss = f.sums;
    ss.E = fit_take<double>(f, sz(np, px));
    ss.M = fit_take<double>(f, sz(np, px, px));
    ss.T = fit_take<double>(f, sz(np, np, px));
    ss.Y = fit_take<double>(f, sz(px, px, px));
    ss.Rd = fit_take<double>(f, sz(px, np, px));
    ss.aXj = fit_take<double>(f, sz(px));
    ss.dj = fit_take<double>(f, sz(np));
    ss.colj = fit_take<double>(f, sz(np, px));
    OneRowSums& one = f.one;
    one.B = fit_take<double>(f, sz(px, px));
    one.E = fit_take<double>(f, sz(pz, px));
    one.M = fit_take<double>(f, sz(pz, px, px));
    one.T = fit_take<double>(f, sz(pz, pz, px));
    one.carried = fit_take<int>(f, sz(px));
    f.Es = fit_take<double>(f, sz(np, px));
    f.col = fit_take<double>(f, sz(np, px));
    f.J = fit_take<double>(f, sz(np, np));
    f.Athrun = fit_take<double>(f, sz(px, np));
    f.Aprev = fit_take<double>(f, sz(px));
    f.xbuf = fit_take<double>(f, sz(px));
    f.zbuf = fit_take<double>(f, sz(pz));
    f.work_px = fit_take<double>(f, sz(px));
    f.work_np = fit_take<double>(f, sz(np));
    f.work_px2 = fit_take<double>(f, sz(px));
    f.work_pxpx = fit_take<double>(f, sz(px, px));
    f.work_pxpx2 = fit_take<double>(f, sz(px, px));
    f.work_npnp = fit_take<double>(f, sz(np, np));
    f.work_npnp2 = fit_take<double>(f, sz(np, np));
    f.phi_i = fit_take<double>(f, sz(px));
    f.q_i = fit_take<double>(f, sz(np));
    f.u_i = fit_take<double>(f, sz(np));
    f.dN = fit_take<int>(f, sz(n));

    StepTerms& st = f.step;
    st.a = fit_take<double>(f, sz(n));
    st.Xt = fit_take<double>(f, sz(n, px));
    st.d = fit_take<double>(f, sz(n, np));
    st.da = fit_take<double>(f, sz(n, np));
    st.dXT = fit_take<double>(f, sz(n, np, px));
    st.dXA = fit_take<double>(f, sz(n, px, px));

    PersonSums& ps = f.ps;
    ps.Gx = fit_take<double>(f, sz(px));
    ps.S1th = fit_take<double>(f, sz(np));
    ps.S0th = fit_take<double>(f, sz(np));
    ps.Hth = fit_take<double>(f, sz(np, px));
    ps.S0A = fit_take<double>(f, sz(px));
    ps.HA = fit_take<double>(f, sz(px, px));
    ps.xrow = take_vector(f, *a.xcols);
    ps.zrow = take_vector(f, *a.zcols);
    ps.xh = take_vector(f, px);
    ps.zh = take_vector(f, pz);
    ps.G = fit_take<double>(f, sz(f.ng));
    f.threads = engine_threads();
    f.block_persons = persons_per_block(n, person_block_width(f));
    f.block_sums = fit_take<double>(
        f, sz((n + f.block_persons - 1) / f.block_persons + 1) * person_block_width(f));
    // each thread's row sums in one block, a spare cache line at each end,
    // and its design row a slice of whole lines: threads share no line
    f.thread_ps = fit_take<PersonSums>(f, f.threads * thread_record_stride<PersonSums>());
    f.thread_xz = fit_take<double>(f, f.threads * thread_stride(px + pz));
    for (int t = 0; t < f.threads; ++t) {
        PersonSums& own = f.thread_ps[t * thread_record_stride<PersonSums>()];
        const std::size_t sizes[] = {sz(px), sz(np), sz(np), sz(np, px), sz(px), sz(px, px), sz(f.ng)};
        double** arrays[] = {&own.Gx, &own.S1th, &own.S0th, &own.Hth, &own.S0A, &own.HA, &own.G};
        std::size_t total = 16;
        for (std::size_t size : sizes) total += size;
        double* at = fit_take<double>(f, total) + 8;
        for (int k = 0; k < 7; ++k) {
            *arrays[k] = at;
            at += sizes[k];
        }
    }
    f.Dfreq = fit_take<double>(f, sz(f.ng));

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
    lp.Binv = fit_take<double>(f, sz(nT, px, px));
    lp.E = fit_take<double>(f, sz(nT, np, px));
    lp.dA = fit_take<double>(f, sz(nT, px));
    lp.jumper = fit_take<int>(f, sz(nT));
    lp.g = fit_take<double>(f, sz(n, f.ng));

    set_up_records(f);
    f.progress = progress_from(a.env);

    if (nT >= 1) a.est[0] = a.times[0];
    for (int m = 0; m < pz; ++m) VE(f.beta, m) = a.betastart[m];
    if (f.betaest)
        for (int m = 0; m < pz; ++m) VE(f.theta, m) = a.betastart[m];
    if (f.freqest)
        for (int k = 0; k < f.ng; ++k) VE(f.theta, f.off + k) = a.gamma[k];
}
