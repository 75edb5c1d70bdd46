#include "kit/records_schedule.h"


bool grid_is_sorted(const double* times, int nT) {
    for (int s = 2; s < nT; ++s)
        if (!(times[s - 1] <= times[s])) return false;
    return true;
}

bool grid_is_strictly_increasing(const double* times, int nT) {
    for (int s = 2; s < nT; ++s)
        if (!(times[s - 1] < times[s])) return false;
    return true;
}

int first_step_after(const double* times, int nT, double value) {
    int lo = 1, hi = nT;  // answer in [lo, hi]
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (times[mid] > value) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

namespace {

// Counting sort of the at-risk records by key[k] into a CSR list over steps.
void bucket(const int* key, const int* first, const int* last, int nrec, int nT, int* at,
            int* list, int* fill) {
    for (int s = 0; s <= nT; ++s) at[s] = 0;
    for (int k = 0; k < nrec; ++k)
        if (first[k] <= last[k]) ++at[key[k] + 1];
    for (int s = 0; s < nT; ++s) at[s + 1] += at[s];
    for (int s = 0; s <= nT; ++s) fill[s] = at[s];
    for (int k = 0; k < nrec; ++k)
        if (first[k] <= last[k]) list[fill[key[k]]++] = k;
}

}  // namespace

long schedule_ints(int nT, int nrec) {
    const long nr = nrec > 0 ? nrec : 1, ns = static_cast<long>(nT) + 1;
    return 4 * nr + 3 * ns;
}

void build_schedule(RecordSchedule& sc, int* block, const double* times, int nT,
                    const double* entry, const double* exit, int nrec) {
    sc.nT = nT;
    sc.nrec = nrec;
    const long nr = nrec > 0 ? nrec : 1, ns = static_cast<long>(nT) + 1;
    int* p = block;
    auto carve = [&p](long count) { int* out = p; p += count; return out; };
    sc.first = carve(nr);
    sc.last = carve(nr);
    sc.enter = carve(nr);
    sc.leave = carve(nr);
    sc.enter_at = carve(ns);
    sc.leave_at = carve(ns);
    int* fill = carve(ns);
    for (int k = 0; k < nrec; ++k) {
        sc.first[k] = first_step_after(times, nT, entry[k]);
        sc.last[k] = first_step_after(times, nT, exit[k]) - 1;
    }
    bucket(sc.first, sc.first, sc.last, nrec, nT, sc.enter_at, sc.enter, fill);
    bucket(sc.last, sc.first, sc.last, nrec, nT, sc.leave_at, sc.leave, fill);
}
