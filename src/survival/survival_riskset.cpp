// The risk set of a sweep over the grid, step by step: records of placed
// persons come and go by the schedule; scanned persons' records are scanned
// at every step (a person is at risk when one of its records covers t, with
// the covariates of the last such record in table order).  Also the jumpers
// of the step and the designs of a record's rows.
#include <algorithm>
#include <cmath>

#include "kit/work_meter.h"
#include "survival/survival_fit.h"

namespace {

void list_add(int* list, int* pos, int& count, int p) {
    pos[p] = count;
    list[count++] = p;
}

void list_remove(int* list, int* pos, int& count, int p) {
    const int at = pos[p], moved = list[--count];
    list[at] = moved;
    pos[moved] = at;
}

// What a change of the risk set reads: the records, the sizes and the
// persons' kinds and placement.
struct RiskSetInputs {
    const SurvivalArgs& a;
    const FitSizes& size;
    const RecordDesign& design;
};

void leave(const RiskSetInputs& in, RiskSet& rs, int k, const PlainListener& on_plain) {
    const int p = in.a.id[k];
    if (in.design.kind[p] == SCANNED || rs.record[p] != k) return;
    rs.record[p] = -1;
    if (in.design.kind[p] == PLAIN) {
        list_remove(rs.plain, rs.plain_pos, rs.n_plain, p);
        if (on_plain.change) on_plain.change(*on_plain.fit, k, -1.0);
    } else {
        list_remove(rs.general, rs.general_pos, rs.n_general, p);
    }
}

void enter(const RiskSetInputs& in, RiskSet& rs, int k, const PlainListener& on_plain) {
    const int p = in.a.id[k];
    if (in.design.kind[p] == SCANNED) return;
    if (rs.record[p] >= 0) leave(in, rs, rs.record[p], on_plain);
    rs.record[p] = k;
    if (in.design.kind[p] == PLAIN) {
        list_add(rs.plain, rs.plain_pos, rs.n_plain, p);
        if (on_plain.change) on_plain.change(*on_plain.fit, k, 1.0);
    } else {
        list_add(rs.general, rs.general_pos, rs.n_general, p);
    }
}

void scan(const SurvivalArgs& a, RiskSet& rs, double t) {
    for (int u = 0; u < rs.n_scanned; ++u) rs.record[rs.scanned[u]] = -1;
    rs.n_scanned = 0;
    for (int u = 0; u < rs.n_scanned_records; ++u) {
        const int k = rs.scanned_records[u];
        if (!(a.entry[k] < t && t <= a.exit[k])) continue;
        const int p = a.id[k];
        rs.record[p] = k;
        if (!rs.mark[p]) {
            rs.mark[p] = 1;
            rs.scanned[rs.n_scanned++] = p;
        }
    }
    std::sort(rs.scanned, rs.scanned + rs.n_scanned);
    for (int u = 0; u < rs.n_scanned; ++u) rs.mark[rs.scanned[u]] = 0;
}

}  // namespace

void risk_set_start(const FitSizes& size, RiskSet& rs) {
    for (int i = 0; i < size.n; ++i) rs.record[i] = -1;
    rs.n_plain = rs.n_general = rs.n_scanned = rs.n_jumpers = 0;
}

void risk_set_step(const SurvivalArgs& a, const FitSizes& size, const RecordDesign& design, RiskSet& rs,
                   int s, const PlainListener& on_plain) {
    const RiskSetInputs in{a, size, design};
    if (size.scheduled) {
        const RecordSchedule& sc = design.sched;
        if (s > 1)
            for (int u = sc.leave_at[s - 1]; u < sc.leave_at[s]; ++u) leave(in, rs, sc.leave[u], on_plain);
        for (int u = sc.enter_at[s]; u < sc.enter_at[s + 1]; ++u) enter(in, rs, sc.enter[u], on_plain);
    }
    if (rs.n_scanned_records) scan(a, rs, a.times[s]);
    rs.n_jumpers = 0;
    if (size.ties) {
        for (int u = rs.jump_at[s]; u < rs.jump_at[s + 1]; ++u) rs.jumpers[rs.n_jumpers++] = a.id[rs.jump[u]];
    } else {
        // One jump per grid time (ties = 0): the front end always asks for
        // tied events to jump together, so only direct callers of the
        // entries come here.
        if (rs.single_jumper[s] >= 0) rs.jumper = a.id[rs.single_jumper[s]];
        rs.jumpers[rs.n_jumpers++] = rs.jumper;
    }
    poll_interrupt(rs.n_scanned_records + 64);
}

void row_designs(const SurvivalArgs& a, const RecordRowPolicy& policy, const FitSizes& size,
                 RecordDesign& design, PersonSums& scratch, int k, int r) {
    const long row = design.rowstart[k] + r;
    const bool xread = design.xgiven || design.replay, zread = design.zgiven || design.replay;
    if (!xread || !zread) {
        PersonSums& ps = scratch;
        for (int c = 0; c < ps.xrow->length; ++c) VE(ps.xrow, c) = a.xrec[k + static_cast<long>(size.nrec) * c];
        for (int c = 0; c < ps.zrow->length; ++c) VE(ps.zrow, c) = a.zrec[k + static_cast<long>(*a.zld) * c];
        const int p = a.id[k], m = a.npairs[p];
        const int* pp = a.pairs + 2 * static_cast<long>(design.pairstart[p]);
        if (!xread) {
            policy.x_design(pp, m, r, ps.xrow, ps.zrow, ps.xh, a);
            for (int c = 0; c < size.px; ++c) design.xtab[row + design.ntab * c] = VE(ps.xh, c);
        }
        if (!zread) {
            policy.z_design(pp, m, r, ps.xrow, ps.zrow, ps.zh, a);
            for (int c = 0; c < size.pz; ++c) design.ztab[row + design.ntab * c] = VE(ps.zh, c);
        }
    }
    for (int c = 0; c < size.px; ++c) design.xbuf[c] = design.xtab[row + design.ntab * c];
    for (int c = 0; c < size.pz; ++c) design.zbuf[c] = design.ztab[row + design.ntab * c];
}

double plain_designs(RecordFit& f, int k) {
    row_designs(*f.args, *f.policy, f.size, f.design, f.pass.ps, k, 0);
    return std::exp(dot(f.design.zbuf, f.params.beta->entries, f.size.pz));
}

void poll_interrupt(long work) { meter_tick(static_cast<double>(work)); }
