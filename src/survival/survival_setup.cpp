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
    if (!given) return scratch<double>(sz(f.design.ntab, width));
    // the entry reads the table in place and never writes to it
    return const_cast<double*>(
        design_table_values(design, name, f.design.ntab, width, "record and pair"));
}

// Records of one person that overlap in time make the person's covariates
// those of the last covering record in table order: such persons are
// scanned at every step.
void mark_overlapping(RecordFit& f, int* overlapping) {
    const SurvivalArgs& a = *f.args;
    int* count = scratch<int>(sz(f.size.n + 1));
    for (int k = 0; k < f.size.nrec; ++k) ++count[a.id[k] + 1];
    for (int i = 0; i < f.size.n; ++i) count[i + 1] += count[i];
    int* list = scratch<int>(sz(f.size.nrec));
    int* fill = scratch<int>(sz(f.size.n));
    for (int i = 0; i < f.size.n; ++i) fill[i] = count[i];
    for (int k = 0; k < f.size.nrec; ++k) list[fill[a.id[k]]++] = k;
    for (int i = 0; i < f.size.n; ++i)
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
    const int T = f.size.T;
    auto event_at = [&](int k, int s) {
        return a.status[k] == 1 && a.exit[k] == a.times[s] && a.entry[k] < a.times[s];
    };
    rs.single_jumper = scratch<int>(sz(T));
    for (int s = 0; s < T; ++s) rs.single_jumper[s] = -1;
    if (f.size.scheduled) {
        for (int k = 0; k < f.size.nrec; ++k)
            for (int s = f.design.sched.last[k]; s >= 1 && event_at(k, s); --s)
                if (k > rs.single_jumper[s]) rs.single_jumper[s] = k;
    } else {
        for (int s = 1; s < T; ++s)
            for (int k = 0; k < f.size.nrec; ++k)
                if (event_at(k, s)) rs.single_jumper[s] = k;
    }
    rs.jump_at = scratch<int>(sz(T + 1));
    rs.jump = scratch<int>(sz(f.size.nrec));
    if (!f.size.ties) return;  // one jump per grid time: direct callers only (ties = 0)
    for (int k = 0; k < f.size.nrec; ++k)
        if (f.design.sched.last[k] >= 1 && event_at(k, f.design.sched.last[k])) ++rs.jump_at[f.design.sched.last[k] + 1];
    for (int s = 0; s < T; ++s) rs.jump_at[s + 1] += rs.jump_at[s];
    int* fill = scratch<int>(sz(T));
    for (int s = 0; s < T; ++s) fill[s] = rs.jump_at[s];
    for (int k = 0; k < f.size.nrec; ++k)
        if (f.design.sched.last[k] >= 1 && event_at(k, f.design.sched.last[k]))
            rs.jump[fill[f.design.sched.last[k]]++] = k;
}

// Rows of record k that the designs do not tell apart (a heterozygous pair
// listed in both orders, pairs whose designs coincide).
bool rows_all_equal(const RecordFit& f, int k) {
    const long r0 = f.design.rowstart[k];
    for (long r = r0 + 1; r < f.design.rowstart[k + 1]; ++r) {
        for (int c = 0; c < f.size.px; ++c)
            if (f.design.xtab[r + f.design.ntab * c] != f.design.xtab[r0 + f.design.ntab * c]) return false;
        for (int c = 0; c < f.size.pz; ++c)
            if (f.design.ztab[r + f.design.ntab * c] != f.design.ztab[r0 + f.design.ntab * c]) return false;
    }
    return true;
}

// Every prior of person i's rows positive.  Estimated frequencies are
// positive by construction; given ones are checked, since a row with a
// negative prior is reported at every step by the person's own terms.
bool priors_positive(const RecordFit& f, int i) {
    if (f.size.freqest) return true;
    const SurvivalArgs& a = *f.args;
    const int m = a.npairs[i];
    const int* pp = a.pairs + 2 * static_cast<long>(f.design.pairstart[i]);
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
    const bool tables = f.design.xgiven && f.design.zgiven;
    for (int i = 0; i < f.size.n; ++i) {
        if (!f.size.scheduled || !tables || overlapping[i]) f.design.kind[i] = SCANNED;
        else if (f.policy->rows_of(a.npairs[i]) == 1) f.design.kind[i] = PLAIN;
        else f.design.kind[i] = priors_positive(f, i) ? PLAIN : GENERAL;
    }
    for (int k = 0; k < f.size.nrec; ++k) {
        const int p = a.id[k];
        if (f.design.kind[p] == PLAIN && !rows_all_equal(f, k)) f.design.kind[p] = GENERAL;
    }
}

void set_up_records(RecordFit& f) {
    const SurvivalArgs& a = *f.args;
    const int n = f.size.n, nrec = f.size.nrec;
    f.design.pairstart = scratch<int>(sz(n));
    for (int i = 1; i < n; ++i) f.design.pairstart[i] = f.design.pairstart[i - 1] + a.npairs[i - 1];
    f.design.rowstart = scratch<int>(sz(nrec + 1));
    long rows = 0;
    for (int k = 0; k < nrec; ++k) {
        f.design.rowstart[k] = static_cast<int>(rows);
        rows += f.policy->rows_of(a.npairs[a.id[k]]);
    }
    if (rows > 2147483647L) Rf_error("the records have more than 2^31 rows of designs");
    f.design.rowstart[nrec] = static_cast<int>(rows);
    f.design.ntab = rows;
    f.design.xtab = design_table(f, a.xdesign, "xdesign", f.size.px, f.design.xgiven);
    f.design.ztab = design_table(f, a.zdesign, "zdesign", f.size.pz, f.design.zgiven);

    if (f.size.scheduled) {
        int* block = scratch<int>(sz(schedule_ints(f.size.T, nrec)));
        build_schedule(f.design.sched, block, a.times, f.size.T, a.entry, a.exit, nrec);
    }
    f.design.kind = scratch<int>(sz(n));
    int* overlapping = scratch<int>(sz(n));
    if (f.size.scheduled) mark_overlapping(f, overlapping);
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
    rs.jumper = 0;
    rs.scanned_records = scratch<int>(sz(nrec));
    rs.n_scanned_records = 0;
    for (int k = 0; k < nrec; ++k)
        if (f.design.kind[a.id[k]] == SCANNED) rs.scanned_records[rs.n_scanned_records++] = k;
    place_events(f);
}

// The sizes and switches of the call; a negative count is refused here, so
// that every record below is laid out on sizes that make sense.
FitSizes fit_sizes(const SurvivalArgs& a) {
    FitSizes size{};
    set_sizes_and_theta_layout(size, a);
    size.T = *a.Ntimes;
    size.nrec = *a.nrec;
    size.estany = size.betaest || size.freqest;
    size.ties = *a.ties == 1;
    const int counts[] = {size.T, size.nrec, size.n, size.px, size.pz, size.ng, size.nhap};
    const char* names[] = {"Ntimes", "nrec", "npersons", "px", "pz", "ng", "nhap"};
    for (int c = 0; c < 7; ++c)
        if (counts[c] < 0) Rf_error("'%s' is %d; it must not be negative", names[c], counts[c]);
    size.scheduled = grid_is_sorted(a.times, size.T);
    size.threads = engine_threads();
    size.block_persons = persons_per_block(size.n, person_block_width(size));
    return size;
}

// theta from betastart and gamma; the step control before the first step.
RecordParameters new_parameters(const FitSizes& size, const SurvivalArgs& a) {
    const int np = size.np, pz = size.pz;
    RecordParameters par{};
    par.theta = new_vector(np);
    par.beta = new_vector(pz);
    par.U = new_vector(np);
    par.delta = new_vector(np);
    par.I = new_matrix(np, np);
    par.Hinv = new_matrix(np, np);
    par.II = new_matrix(np, np);
    par.sumscore = 0.0;
    // The damped phase ends once a step's size (absolute sum) falls below
    // stepsize; starting above any reasonable stepsize keeps it damped
    // until the first step has been measured.
    par.maxdelt = 10.0;
    for (int m = 0; m < pz; ++m) VE(par.beta, m) = a.betastart[m];
    if (size.betaest)
        for (int m = 0; m < pz; ++m) VE(par.theta, m) = a.betastart[m];
    if (size.freqest)
        for (int k = 0; k < size.ng; ++k) VE(par.theta, size.off + k) = a.gamma[k];
    return par;
}

GenotypeTerms new_genotype_terms(const FitSizes& size) {
    const int nlogodds = size.nlogodds > 0 ? size.nlogodds : 0;
    GenotypeTerms geno{};
    geno.Df = scratch<double>(sz(size.ng));
    geno.sigma = scratch<double>(sz(nlogodds));
    geno.H = scratch<double>(sz(nlogodds, nlogodds));
    geno.personscore = scratch<vector*>(sz(size.n));
    for (int i = 0; i < size.n; ++i) geno.personscore[i] = new_vector(nlogodds);
    return geno;
}

// Row sums of one person and its work arrays: px, np and ng entries as the
// names say.
void person_sums_arrays(PersonSums& ps, const FitSizes& size, double* at) {
    const std::size_t px = size.px, np = size.np;
    const std::size_t sizes[] = {px, np, np, np * px, px, px * px, sz(size.ng), px};
    PersonRowSums& rows = ps.rows;
    double** arrays[] = {&rows.N, &rows.dE, &rows.dW, &rows.dN, &rows.dWA, &rows.dNA, &ps.G, &ps.Xtil};
    for (int k = 0; k < 8; ++k) {
        *arrays[k] = at;
        at += sizes[k];
    }
}

std::size_t person_sums_doubles(const FitSizes& size) {
    const std::size_t px = size.px, np = size.np;
    return 3 * px + 2 * np + np * px + px * px + sz(size.ng);
}

RecordPass new_pass(const FitSizes& size, const SurvivalArgs& a) {
    const int n = size.n, px = size.px, pz = size.pz, np = size.np;
    RecordPass pass{};
    pass.B = new_matrix(px, px);
    pass.Binv = new_matrix(px, px);
    pass.dA = new_vector(px);
    StepSums& ss = pass.sums;
    ss.E = scratch<double>(sz(np, px));
    ss.M = scratch<double>(sz(np, px, px));
    ss.T = scratch<double>(sz(np, np, px));
    ss.Y = scratch<double>(sz(px, px, px));
    ss.Rd = scratch<double>(sz(px, np, px));
    ss.aXj = scratch<double>(sz(px));
    ss.dj = scratch<double>(sz(np));
    ss.colj = scratch<double>(sz(np, px));
    PlainSums& one = pass.one;
    one.B = scratch<double>(sz(px, px));
    one.E = scratch<double>(sz(pz, px));
    one.M = scratch<double>(sz(pz, px, px));
    one.T = scratch<double>(sz(pz, pz, px));
    one.carried = scratch<int>(sz(px));
    pass.Es = scratch<double>(sz(np, px));
    pass.col = scratch<double>(sz(np, px));
    pass.J = scratch<double>(sz(np, np));
    pass.Athrun = scratch<double>(sz(px, np));
    pass.Aprev = scratch<double>(sz(px));
    pass.work_px = scratch<double>(sz(px));
    pass.work_np = scratch<double>(sz(np));

    StepTerms& st = pass.step;
    st.rho = scratch<double>(sz(n));
    st.Xbar = scratch<double>(sz(n, px));
    st.Zstar = scratch<double>(sz(n, np));
    st.drho = scratch<double>(sz(n, np));
    st.DX = scratch<double>(sz(n, np, px));
    st.DA = scratch<double>(sz(n, px, px));

    PersonSums& ps = pass.ps;
    person_sums_arrays(ps, size, scratch<double>(person_sums_doubles(size)));
    ps.xrow = new_vector(*a.xcols);
    ps.zrow = new_vector(*a.zcols);
    ps.xh = new_vector(px);
    ps.zh = new_vector(pz);
    pass.block_sums = scratch<double>(
        sz((n + size.block_persons - 1) / size.block_persons + 1) * person_block_width(size));
    // each thread's row sums in one block, a spare cache line at each end,
    // and its design row a slice of whole lines: threads share no line
    pass.thread_ps = scratch<PersonSums>(size.threads * thread_record_stride<PersonSums>());
    pass.thread_xz = scratch<double>(size.threads * thread_stride(px + pz));
    for (int t = 0; t < size.threads; ++t)
        person_sums_arrays(pass.thread_ps[t * thread_record_stride<PersonSums>()], size,
                           scratch<double>(person_sums_doubles(size) + 16) + 8);
    return pass;
}

LastPass new_last_pass(const FitSizes& size) {
    const int T = size.T, px = size.px, np = size.np;
    LastPass lp{};
    lp.Uproc = scratch<double>(sz(T, np));
    lp.V = scratch<double>(sz(T, px, px));
    lp.R = scratch<double>(sz(T, np, px));
    lp.Ath = scratch<double>(sz(T, px, np));
    lp.Is = scratch<double>(sz(T, np, np));
    lp.Binv = scratch<double>(sz(T, px, px));
    lp.E = scratch<double>(sz(T, np, px));
    lp.dA = scratch<double>(sz(T, px));
    lp.jumper = scratch<int>(sz(T));
    lp.g = scratch<double>(sz(size.n, size.ng));
    return lp;
}

}  // namespace

// Every record of the fit but the variance stage's and the replicates'
// (set up when those phases start); est(0, 0) = t_0.
void set_up(RecordFit& f, const SurvivalArgs& a, const RecordRowPolicy& policy) {
    f = RecordFit{};
    f.args = &a;
    f.policy = &policy;
    f.size = fit_sizes(a);
    f.params = new_parameters(f.size, a);
    f.geno = new_genotype_terms(f.size);
    f.pass = new_pass(f.size, a);
    f.last = new_last_pass(f.size);
    f.design.xbuf = scratch<double>(sz(f.size.px));
    f.design.zbuf = scratch<double>(sz(f.size.pz));
    set_up_records(f);
    f.progress = progress_from(a.env);
    if (f.size.T >= 1) a.est[0] = a.times[0];
}
