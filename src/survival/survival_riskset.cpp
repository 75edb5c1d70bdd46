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

void leave(RecordFit& f, int k, void (*on_plain)(RecordFit&, int, double)) {
    RiskSet& rs = f.risk;
    const int p = f.args->id[k];
    if (f.design.kind[p] == SCANNED || rs.record[p] != k) return;
    rs.record[p] = -1;
    if (f.design.kind[p] == PLAIN) {
        list_remove(rs.plain, rs.plain_pos, rs.n_plain, p);
        if (on_plain) on_plain(f, k, -1.0);
    } else {
        list_remove(rs.general, rs.general_pos, rs.n_general, p);
    }
}

void enter(RecordFit& f, int k, void (*on_plain)(RecordFit&, int, double)) {
    RiskSet& rs = f.risk;
    const int p = f.args->id[k];
    if (f.design.kind[p] == SCANNED) return;
    if (rs.record[p] >= 0) leave(f, rs.record[p], on_plain);
    rs.record[p] = k;
    if (f.design.kind[p] == PLAIN) {
        list_add(rs.plain, rs.plain_pos, rs.n_plain, p);
        if (on_plain) on_plain(f, k, 1.0);
    } else {
        list_add(rs.general, rs.general_pos, rs.n_general, p);
    }
}

void scan(RecordFit& f, double t) {
    const SurvivalArgs& a = *f.args;
    RiskSet& rs = f.risk;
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

void risk_set_start(RecordFit& f) {
    RiskSet& rs = f.risk;
    for (int i = 0; i < f.size.n; ++i) rs.record[i] = -1;
    rs.n_plain = rs.n_general = rs.n_scanned = rs.n_jumpers = 0;
}

void risk_set_step(RecordFit& f, int s, void (*on_plain)(RecordFit&, int, double)) {
    const SurvivalArgs& a = *f.args;
    RiskSet& rs = f.risk;
    if (f.size.scheduled) {
        const RecordSchedule& sc = f.design.sched;
        if (s > 1)
            for (int u = sc.leave_at[s - 1]; u < sc.leave_at[s]; ++u) leave(f, sc.leave[u], on_plain);
        for (int u = sc.enter_at[s]; u < sc.enter_at[s + 1]; ++u) enter(f, sc.enter[u], on_plain);
    }
    if (rs.n_scanned_records) scan(f, a.times[s]);
    rs.n_jumpers = 0;
    if (f.size.ties) {
        for (int u = rs.jump_at[s]; u < rs.jump_at[s + 1]; ++u) rs.jumpers[rs.n_jumpers++] = a.id[rs.jump[u]];
    } else {
        // One jump per grid time (ties = 0): the front end always asks for
        // tied events to jump together, so only direct callers of the
        // entries come here.
        if (rs.single_jumper[s] >= 0) f.pass.jumper = a.id[rs.single_jumper[s]];
        rs.jumpers[rs.n_jumpers++] = f.pass.jumper;
    }
    poll_interrupt(f, rs.n_scanned_records + 64);
}

void row_designs(RecordFit& f, int k, int r) {
    const SurvivalArgs& a = *f.args;
    const long row = f.design.rowstart[k] + r;
    const bool xread = f.design.xgiven || f.design.replay, zread = f.design.zgiven || f.design.replay;
    if (!xread || !zread) {
        PersonSums& ps = f.pass.ps;
        for (int c = 0; c < ps.xrow->length; ++c) VE(ps.xrow, c) = a.xrec[k + static_cast<long>(f.size.nrec) * c];
        for (int c = 0; c < ps.zrow->length; ++c) VE(ps.zrow, c) = a.zrec[k + static_cast<long>(*a.zld) * c];
        const int p = a.id[k], m = a.npairs[p];
        const int* pp = a.pairs + 2 * static_cast<long>(f.design.pairstart[p]);
        if (!xread) {
            f.policy->x_design(pp, m, r, ps.xrow, ps.zrow, ps.xh, a);
            for (int c = 0; c < f.size.px; ++c) f.design.xtab[row + f.design.ntab * c] = VE(ps.xh, c);
        }
        if (!zread) {
            f.policy->z_design(pp, m, r, ps.xrow, ps.zrow, ps.zh, a);
            for (int c = 0; c < f.size.pz; ++c) f.design.ztab[row + f.design.ntab * c] = VE(ps.zh, c);
        }
    }
    for (int c = 0; c < f.size.px; ++c) f.design.xbuf[c] = f.design.xtab[row + f.design.ntab * c];
    for (int c = 0; c < f.size.pz; ++c) f.design.zbuf[c] = f.design.ztab[row + f.design.ntab * c];
}

double plain_designs(RecordFit& f, int k) {
    row_designs(f, k, 0);
    return std::exp(dot(f.design.zbuf, f.params.beta->entries, f.size.pz));
}

void poll_interrupt(RecordFit&, long work) { meter_tick(static_cast<double>(work)); }
