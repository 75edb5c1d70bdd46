// Set-up and pair designs of the simple survival fit, and the order of its
// phases: set-up, designs, iterations, variance and iid terms, parameter
// outputs, resampling, release.
#include "simple/simple_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/design_tables.h"
#include "genotype/genotype.h"
#include "genotype/pair_prior.h"
#include "toolkit/call_storage.h"
#include "toolkit/fit_report.h"
#include "toolkit/threads.h"

void new_person_summary(const SimpleSizes& size, int most_rows, PersonSummary& p) {
    // one block, a spare cache line at each end: the summaries of threads
    // working side by side share no line
    const std::size_t px = size.px, np = size.np, ng = size.ng, own = 2 * static_cast<std::size_t>(most_rows);
    const std::size_t sizes[] = {px, px, np,  np,      np,  np * px, px * px, px,  np * px,
                                 px * px, px, px, px, own, own, own * px, ng, ng, ng * px};
    double** arrays[] = {&p.Xbar, &p.Xtil, &p.Zstar, &p.dE, &p.dW, &p.DX, &p.DA,
                         &p.N,    &p.dN,   &p.dNA,   &p.dWA, &p.dNalpha, &p.dxc,
                         &p.ownZ, &p.ownR, &p.ownDX, &p.gE, &p.gW, &p.gN};
    std::size_t total = 16;
    for (std::size_t length : sizes) total += length;
    double* at = scratch<double>(total) + 8;
    for (std::size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        *arrays[k] = at;
        at += sizes[k];
    }
    p.own = scratch<int>(own + 32) + 16;
    p.owned = scratch<bool>(ng + 128) + 64;
    p.nown = 0;
}

LastIterationStores new_last_iteration_stores(int T, int np, int px, int n, int ng,
                                              int Icum_rows) {
    if (T < 1 || np < 0 || px < 0 || n < 0 || ng < 0 || Icum_rows < 0 || Icum_rows > np)
        Rf_error("simple fit: last-iteration stores of impossible sizes "
                 "(T %d, np %d, px %d, n %d, ng %d, rows %d)",
                 T, np, px, n, ng, Icum_rows);
    const std::size_t t = T;
    LastIterationStores l{};
    l.Ucum = scratch<double>(t * np);
    l.pmat = scratch<double>(t * px * px);
    l.qmat = scratch<double>(t * np * px);
    l.dadtheta = scratch<double>(t * px * np);
    l.Icum_rows = Icum_rows;
    l.Icum = scratch<double>(t * Icum_rows * np);
    l.ginvs = scratch<double>(t * px * px);
    l.smats = scratch<double>(t * np * px);
    l.dAs = scratch<double>(t * px);
    l.gscore = scratch<double>(static_cast<std::size_t>(n) * ng);
    return l;
}

SimpleDesigns new_simple_designs(const SimpleSizes& size) {
    const int n = size.n, P = size.P;
    if (n < 0 || P < 0 || size.px < 0 || size.pz < 0 || size.ng < 0)
        Rf_error("simple fit: designs of impossible sizes (n %d, P %d, px %d, pz %d, ng %d)", n,
                 P, size.px, size.pz, size.ng);
    const std::size_t rows = P;
    SimpleDesigns d{};
    d.firstrow = scratch<int>(n + 1);
    d.nrows = scratch<int>(n + 1);
    d.rowfirst = scratch<int>(rows + 1);
    d.rowsecond = scratch<int>(rows + 1);
    d.xh = scratch<double>(rows * size.px);
    d.zh = scratch<double>(rows * size.pz);
    d.zhT = view(d.zh, size.pz, P);
    d.linpred = *new_vector(P);
    d.elin = scratch<double>(rows);
    d.prior = scratch<double>(rows);
    d.grad = scratch<double>(rows * size.ng);
    d.rowterms = scratch<int>(rows + 1);
    d.rowat = scratch<int>(2 * rows + 1);
    d.rowweight = scratch<double>(2 * rows);
    d.rowalpha = scratch<double>(rows);
    d.Df = scratch<double>(std::max(size.ng, 1));
    d.general = scratch<bool>(n + 1);
    d.gen = scratch<int>(n + 1);
    return d;
}

namespace {

// Grid times whose information terms smat u' are held back and then added
// into Isurv together (kit/factor_sums.h).
const int held_grid_times = 64;

}  // namespace

SimplePass new_simple_pass(const SimpleSizes& size, int most_rows, std::size_t* qfirst) {
    const int n = size.n, T = size.T, px = size.px, np = size.np, nb = size.nb, P = size.P;
    if (n < 0 || T < 1 || P < 0 || px < 0 || np < 0 || nb < 0 || nb > np || size.ng < 0 ||
        most_rows < 1)
        Rf_error("simple fit: pass state of impossible sizes "
                 "(n %d, T %d, P %d, px %d, np %d, nb %d, ng %d, rows %d)",
                 n, T, P, px, np, nb, size.ng, most_rows);
    SimplePass p{};
    p.rowc = scratch<double>(P);
    p.rownu = scratch<double>(static_cast<std::size_t>(P) * px);
    p.qfirst = qfirst;
    p.rowQ = scratch<double>(qfirst[n]);
    p.rowkappa = scratch<double>(most_rows);
    p.rowkappa_size = most_rows;
    p.zgamma = scratch<double>(size.ng);
    p.bgamma = scratch<double>(size.ng);
    // features of a plain person: e x x', e z~ x', e z~_k z~ x' and e z~_k x x'
    // (z~ has entries in beta's positions only)
    p.plain_width = px * px + nb * px + nb * nb * px + nb * px * px;
    p.plainsums = scratch<double>(static_cast<std::size_t>(T) * p.plain_width);
    p.running = scratch<double>(p.plain_width);

    new_person_summary(size, most_rows, p.ps);
    p.jump_sums = scratch<double>(jump_sums_width(size));
    const JumpSums own = jump_sums_at(size, p.jump_sums);
    p.sums = own.s;
    p.evXtil = own.evXtil;
    p.evZstar = own.evZstar;
    p.df = own.df;
    p.ginv = *new_matrix(px, px);
    p.smat = *new_matrix(np, px);
    p.dXtilj = view(own.dXtilj, px, np);
    p.Isurv = *new_matrix(np, np);
    p.held = new_factor_sums(np, held_grid_times * px);
    p.Aprev = scratch<double>(px);
    p.dA = *new_vector(px);
    p.vpx = *new_vector(px);
    p.vpx2 = *new_vector(px);
    p.vnp = *new_vector(np);
    return p;
}

namespace {

// The checks that keep every array access in range; the remaining
// preconditions (risk sets are tails of the sorted person list) are the
// caller's.
void check_arguments(const SurvivalArgs& a, const char* entry) {
    const int n = *a.npersons, T = *a.Ntimes;
    if (T < 1) Rf_error("%s: 'Ntimes' is %d; at least 1 is needed", entry, T);
    if (n < 0) Rf_error("%s: 'npersons' is negative (%d)", entry, n);
    if (*a.px < 0 || *a.pz < 0 || *a.ng < 0 || *a.xcols < 0 || *a.zcols < 0)
        Rf_error("%s: negative design size (px %d, pz %d, ng %d, xcols %d, zcols %d)", entry,
                 *a.px, *a.pz, *a.ng, *a.xcols, *a.zcols);
    if ((*a.xcols > 0 && *a.nrec < n) || (*a.zcols > 0 && *a.zld < n))
        Rf_error("%s: the covariate matrices have fewer rows (nrec %d, zld %d) than persons (%d)",
                 entry, *a.nrec, *a.zld, n);
    for (int i = 0; i < n; ++i)
        if (a.npairs[i] < 1)
            Rf_error("%s: person %d (counting from 0) has no listed haplotype pair", entry, i);
    check_pair_list(a.pairs, a.npairs, n, *a.nhap);
    if (*a.ties == 1) return;   // the grid checks the exits and statuses
    // one jump per grid time (direct callers only)
    for (int s = 1; s < T; ++s)
        if (a.id[s - 1] < 0 || a.id[s - 1] >= n)
            Rf_error("%s: the person of jump %d is id[%d] = %d, outside 0 .. %d", entry, s, s - 1,
                     a.id[s - 1], n - 1);
    // the risk sets id[s-1] .. n-1 of later jumps are contained in earlier ones
    for (int s = 2; s < T; ++s)
        if (a.id[s - 1] < a.id[s - 2])
            Rf_error("%s: the persons of the jumps must not decrease (id[%d] = %d after %d); "
                     "sort the persons by exit time", entry, s - 1, a.id[s - 1], a.id[s - 2]);
}

void set_sizes(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    set_sizes_and_theta_layout(f.size, a);
    f.size.T = *a.Ntimes;
    f.size.bothfixed = !f.size.betaest && !f.size.freqest;
    f.size.iidcond = f.size.betaest || f.size.hapsurv;
    f.size.nb = f.size.betaest ? f.size.pz : 0;
    f.size.svar_needed = *a.resample == 1 && *a.trim > 0 && !f.size.bothfixed;
    f.size.P = 0;
    for (int i = 0; i < f.size.n; ++i) f.size.P += f.policy->rows_of(a.npairs[i]);
}

void allocate(SimpleFit& f) {
    const int n = f.size.n, T = f.size.T, px = f.size.px, np = f.size.np;
    f.design = new_simple_designs(f.size);
    std::size_t* qfirst = scratch<std::size_t>(n + 1);
    int most_rows = 1;
    for (int i = 0; i < n; ++i) {
        const int rows = f.policy->rows_of(f.a->npairs[i]);
        most_rows = std::max(most_rows, rows);
        const std::size_t q = f.size.hapsurv ? static_cast<std::size_t>(rows) * rows : 0;
        qfirst[i + 1] = qfirst[i] + q;
    }
    f.pass = new_simple_pass(f.size, most_rows, qfirst);

    f.beta = *new_vector(f.size.pz);
    f.theta = *new_vector(np);
    f.U = *new_vector(np);
    f.delta = *new_vector(np);
    f.I = *new_matrix(np, np);
    f.Iinv = *new_matrix(np, np);
    f.F = *new_matrix(f.size.nlogodds, f.size.ng);

    f.threads = engine_threads();
    f.threaded = false;
    f.thread_summaries = scratch<PersonSummary>(f.threads * thread_record_stride<PersonSummary>());
    for (int t = 0; t < f.threads; ++t) new_person_summary(f.size, most_rows, thread_summary(f, t));
    f.slot_work = scratch<double>(f.threads * thread_stride(most_rows));

    f.last = new_last_iteration_stores(T, np, px, n, f.size.ng, f.size.svar_needed ? np : f.size.nb);
}

// Set-up: sizes, frequencies from the log-odds passed, beta and theta from
// the starting values, est[0, 0] = t_0, working storage.
void set_up(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    set_sizes(f);
    // ties = 1: tied events jump together on the distinct event times, the
    // path R takes; ties = 0 (one jump per grid time, its person in id) is
    // reached by direct callers of the entries only.
    f.grid = *a.ties == 1
                 ? grid_from_exits(a.times, f.size.T, a.exit, a.status, f.size.n, f.policy->entry_name)
                 : grid_from_jumpers(a.id, f.size.T, f.size.n);
    allocate(f);
    if (f.size.freqest) {
        freq_from_logodds(a.logodds, f.size.nhap, a.freq);
        std::memcpy(f.F.entries, a.freqdesign, sizeof(double) * f.size.nlogodds * f.size.ng);
    }
    std::memcpy(f.beta.entries, a.betastart, sizeof(double) * f.size.pz);
    a.est[0] = a.times[0];
    if (f.size.betaest) std::memcpy(f.theta.entries, f.beta.entries, sizeof(double) * f.size.pz);
    if (f.size.freqest) std::memcpy(f.theta.entries + f.size.off, a.gamma, sizeof(double) * f.size.ng);
    f.it = 0;
    f.sumscore = 0.0;
    f.maxdelt = 10.0;
    f.size.baseline_martingale =
        *a.ties == 1 || !f.policy->baseline_iid_fits || f.policy->baseline_iid_fits(f.size.T);
    f.progress = progress_from(a.env);
}

// A design as the entry reads it: the values of a table handed over in its
// place (P rows, one per person and pair, persons in entry order), or null
// when the design is a call to evaluate.
const double* design_table_or_call(const SimpleFit& f, SEXP design, const char* name,
                                   int width) {
    if (!is_design_table(design)) return nullptr;
    return design_table_values(design, name, f.size.P, width, f.policy->table_row);
}

// Pair designs: x(h) and z(h) of every row, once per call, read from the
// tables or through the host's design calls, and the linear predictor
// z(h)'beta at the starting beta.
void evaluate_pair_designs(SimpleFit& f) {
    const SurvivalArgs& a = *f.a;
    const double* xtab = design_table_or_call(f, a.xdesign, "xdesign", f.size.px);
    const double* ztab = design_table_or_call(f, a.zdesign, "zdesign", f.size.pz);
    vector xrow = *new_vector(*a.xcols), zrow = *new_vector(*a.zcols);
    vector xh = *new_vector(f.size.px), zh = *new_vector(f.size.pz);
    const std::size_t P = f.size.P;
    int r = 0, firstpair = 0;
    for (int i = 0; i < f.size.n; ++i) {
        for (int c = 0; c < *a.xcols; ++c) xrow.entries[c] = a.xrec[i + *a.nrec * c];
        for (int c = 0; c < *a.zcols; ++c) zrow.entries[c] = a.zrec[i + *a.zld * c];
        const int pair_count = a.npairs[i];
        f.design.firstrow[i] = r;
        f.design.nrows[i] = f.policy->rows_of(pair_count);
        for (int t = 0; t < f.design.nrows[i]; ++t, ++r) {
            DesignRow row{i, t, r, pair_count, 0, 0, &xrow, &zrow, &xh, &zh};
            f.policy->row_pairs(firstpair, pair_count, t, &row.first, &row.second);
            f.design.rowfirst[r] = row.first;
            f.design.rowsecond[r] = row.second;
            if (xtab)
                for (int c = 0; c < f.size.px; ++c) xh.entries[c] = xtab[r + P * c];
            else
                f.policy->x_design(row, a.pairs, a.xdesign, a.env);
            if (ztab)
                for (int c = 0; c < f.size.pz; ++c) zh.entries[c] = ztab[r + P * c];
            else
                f.policy->z_design(row, a.pairs, a.zdesign, a.env);
            if (*a.trace > 3) f.policy->trace_design(row, a.pairs, a.freq);
            double lp = 0.0;
            for (int k = 0; k < f.size.pz; ++k) lp += zh.entries[k] * f.beta.entries[k];
            f.design.linpred.entries[r] = lp;
            std::memcpy(f.design.xh + static_cast<std::size_t>(r) * f.size.px, xh.entries,
                        sizeof(double) * f.size.px);
            std::memcpy(f.design.zh + static_cast<std::size_t>(r) * f.size.pz, zh.entries,
                        sizeof(double) * f.size.pz);
        }
        firstpair += 2 * pair_count;
    }
    f.design.firstrow[f.size.n] = r;
    for (int t = 0; t < f.size.P; ++t) f.design.elin[t] = std::exp(f.design.linpred.entries[t]);
}

// Plain persons: all design rows equal (one listed pair, or pairs that the
// designs do not tell apart, such as (a, b) and (b, a)) and every prior
// positive.  Their pair weights share one survival factor, so their
// summaries do not depend on A.  (A zero or negative prior keeps the person
// summary, which reports or floors it.)
bool same_rows(const SimpleDesigns& d, const SimpleSizes& size, int r, int t) {
    const double* x0 = d.xh + static_cast<std::size_t>(r) * size.px;
    const double* x1 = d.xh + static_cast<std::size_t>(t) * size.px;
    const double* z0 = d.zh + static_cast<std::size_t>(r) * size.pz;
    const double* z1 = d.zh + static_cast<std::size_t>(t) * size.pz;
    return std::equal(x0, x0 + size.px, x1) && std::equal(z0, z0 + size.pz, z1);
}

void classify_persons(SimpleFit& f) {
    refresh_row_priors(f.design, f.size, *f.a, *f.policy, f.F, false);
    f.design.ngen = 0;
    for (int i = 0; i < f.size.n; ++i) {
        const int r0 = f.design.firstrow[i];
        bool plain = true;
        for (int r = r0; r < r0 + f.design.nrows[i] && plain; ++r)
            plain = f.design.prior[r] > 0.0 && same_rows(f.design, f.size, r0, r);
        f.design.general[i] = !plain;
        if (f.design.general[i]) f.design.gen[f.design.ngen++] = i;
    }
}

}  // namespace

void allocate_person_blocks(SimpleFit& f) {
    f.block_persons = persons_per_block(f.design.ngen, jump_sums_width(f.size));
    f.nblocks = (f.design.ngen + f.block_persons - 1) / f.block_persons;
    f.block_sums = scratch<double>(static_cast<std::size_t>(std::max(f.nblocks, 1)) * jump_sums_width(f.size));
}

void fit_simple_model(const SurvivalArgs& args, const SimpleRowPolicy& policy) {
    guarded_call([&] {
        check_arguments(args, policy.entry_name);
        if (args.report) begin_fit_report(args.report, args.report_values);
        SimpleFit f{};
        f.a = &args;
        f.policy = &policy;
        set_up(f);
        evaluate_pair_designs(f);
        classify_persons(f);
        allocate_person_blocks(f);
        iterate(f);
        variance_stage(f);
        if (!f.size.bothfixed) parameter_outputs(f);
        if (*args.resample == 1) resampling_tests(f);
        finish_fit_report();
        // every block of the call is released by the guard
    });
}
