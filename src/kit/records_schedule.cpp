/*
 * Turns each record's entry and exit times into a first and last step by binary search, then
 * groups record numbers by those steps with a counting sort. The searches rely on a sorted grid,
 * which the grid checks can establish beforehand. The schedule's lists all point into the caller's
 * one block, so they live only as long as it does.
 */
#include "kit/records_schedule.h"


bool grid_is_sorted(const double* times, int T) {
    // The negated comparison makes a NaN among the compared times fail the check.
    for (int s = 2; s < T; ++s)
        if (!(times[s - 1] <= times[s])) return false;
    return true;
}

bool grid_is_strictly_increasing(const double* times, int T) {
    for (int s = 2; s < T; ++s)
        if (!(times[s - 1] < times[s])) return false;
    return true;
}

int first_step_after(const double* times, int T, double value) {
    int lo = 1, hi = T;  // answer in [lo, hi]
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (times[mid] > value) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

namespace {

// Counting sort of the at-risk records by key[k] into a CSR list over steps.
void bucket(const int* key, const int* first, const int* last, int nrec, int T, int* at,
            int* list, int* fill) {
    for (int s = 0; s <= T; ++s) at[s] = 0;
    // Counts go one slot up so that the prefix sums leave each step's start in at; key is at most
    // T-1 here, so key+1 stays inside.
    for (int k = 0; k < nrec; ++k)
        if (first[k] <= last[k]) ++at[key[k] + 1];
    for (int s = 0; s < T; ++s) at[s + 1] += at[s];
    for (int s = 0; s <= T; ++s) fill[s] = at[s];
    for (int k = 0; k < nrec; ++k)
        if (first[k] <= last[k]) list[fill[key[k]]++] = k;
}

}  // namespace

long schedule_ints(int T, int nrec) {
    const long nr = nrec > 0 ? nrec : 1, ns = static_cast<long>(T) + 1;
    return 4 * nr + 3 * ns;
}

void build_schedule(RecordSchedule& sc, int* block, const double* times, int T,
                    const double* entry, const double* exit, int nrec) {
    sc.T = T;
    sc.nrec = nrec;
    const long nr = nrec > 0 ? nrec : 1, ns = static_cast<long>(T) + 1;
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
        sc.first[k] = first_step_after(times, T, entry[k]);
        // On times 1, 2, 4 at steps 1 to 3, entry 1 and exit 2 give first 2 and last 3-1 = 2.
        sc.last[k] = first_step_after(times, T, exit[k]) - 1;
    }
    bucket(sc.first, sc.first, sc.last, nrec, T, sc.enter_at, sc.enter, fill);
    bucket(sc.last, sc.first, sc.last, nrec, T, sc.leave_at, sc.leave, fill);
}
