/*
 * Builds the event-time grid from either one jumping person per grid time or exit times with tied
 * events. Each builder first fills the risk-set starts and the events grouped by grid time, then
 * derives from them the events grouped by person and each person's last time at risk. Slot 0 is
 * the origin and holds no events.
 */
#include "kit/event_grid.h"

#include <algorithm>

#include "toolkit/call_storage.h"
#include "toolkit/host.h"

namespace {

// person_start / person_grid from the events of every grid time.
void index_by_person(EventGrid& g) {
    // A counting sort: counts go one slot high, so that the running sum turns them into start
    // positions. If persons 2, 0, 2 jump at times 1, 2, 3 and n = 3, person_start is 0, 1, 1, 3
    // and person_grid is 2, 1, 3. Walking s upwards leaves each person's grid times in increasing
    // order.
    const int n = g.npersons, T = g.ntimes, total = g.event_start[T];
    g.person_start = scratch<int>(n + 1);
    g.person_grid = scratch<int>(total + 1);
    for (int e = 0; e < total; ++e) ++g.person_start[g.event_person[e] + 1];
    for (int i = 0; i < n; ++i) g.person_start[i + 1] += g.person_start[i];
    int* fill = scratch<int>(n + 1);
    for (int s = 1; s < T; ++s)
        for (int e = g.event_start[s]; e < g.event_start[s + 1]; ++e) {
            const int i = g.event_person[e];
            g.person_grid[g.person_start[i] + fill[i]++] = s;
        }
    call_free(fill);
}

// last[i] = the largest s with first[s] <= i (the risk sets are nested tails).
void index_last_times(EventGrid& g) {
    g.last = scratch<int>(g.npersons + 1);
    // Persons before first[1] are not visited and keep 0. If two grid times share a first person,
    // the earlier one's range is empty and the later one sets the value.
    for (int s = 1; s < g.ntimes; ++s)
        for (int i = g.first[s]; i < g.first[s + 1] && i < g.npersons; ++i) g.last[i] = s;
}

EventGrid empty_grid(int ntimes, int npersons) {
    EventGrid g{};
    g.ntimes = ntimes;
    g.npersons = npersons;
    g.first = scratch<int>(ntimes + 1);
    g.event_start = scratch<int>(ntimes + 1);
    return g;
}

}  // namespace

EventGrid grid_from_jumpers(const int* id, int ntimes, int npersons) {
    EventGrid g = empty_grid(ntimes, npersons);
    g.event_person = scratch<int>(ntimes);
    for (int s = 1; s < ntimes; ++s) {
        g.first[s] = id[s - 1];
        g.event_start[s] = s - 1;
        g.event_person[s - 1] = id[s - 1];
    }
    // Closes the last grid time's range; index_by_person reads this entry as the total number of
    // events.
    g.event_start[ntimes] = ntimes > 0 ? ntimes - 1 : 0;
    if (ntimes > 0) g.event_start[0] = 0;
    g.first[0] = 0;
    g.first[ntimes] = npersons;
    index_by_person(g);
    index_last_times(g);
    return g;
}

EventGrid grid_from_exits(const double* times, int ntimes, const double* exit,
                          const int* status, int npersons, const char* entry) {
    // The negated comparison also rejects a NaN time. Strict order is what lets the binary search
    // below give each event a single grid time.
    for (int s = 2; s < ntimes; ++s)
        if (!(times[s] > times[s - 1]))
            Rf_error("%s: with tied events the grid times must increase strictly (times[%d] = %g "
                     "after %g)", entry, s, times[s], times[s - 1]);
    for (int i = 1; i < npersons; ++i)
        if (exit[i] < exit[i - 1])
            Rf_error("%s: with tied events the persons must be sorted by exit time (person %d "
                     "exits at %g, before person %d at %g)", entry, i, exit[i], i - 1, exit[i - 1]);
    EventGrid g = empty_grid(ntimes, npersons);
    int events = 0;
    for (int i = 0; i < npersons; ++i) events += status[i] == 1;
    g.event_person = scratch<int>(events + 1);
    // grid time of each event, found by its exit time
    int* count = scratch<int>(ntimes + 1);
    int* grid_of = scratch<int>(npersons + 1);
    const double* grid_begin = times + 1;
    const double* grid_end = times + std::max(ntimes, 1);
    for (int i = 0; i < npersons; ++i) {
        if (status[i] != 1) continue;
        // The search skips the origin, but the index is taken from times itself, so it starts at
        // 1. The match must be exact, as no tolerance is applied.
        const double* at = std::lower_bound(grid_begin, grid_end, exit[i]);
        if (at == grid_end || *at != exit[i])
            Rf_error("%s: the event of person %d at %g is not a grid time", entry, i, exit[i]);
        grid_of[i] = static_cast<int>(at - times);
        ++count[grid_of[i]];
    }
    for (int s = 1; s < ntimes; ++s) {
        if (count[s] == 0)
            Rf_error("%s: grid time %d (%g) holds no event", entry, s, times[s]);
        g.event_start[s + 1] = g.event_start[s] + count[s];
        // Finds the first person whose exit is not before times[s], so those leaving exactly then
        // still count as at risk. For exits 1, 2, 2, 3 and time 2 this is person 1, even if only
        // person 2 has the event.
        g.first[s] = static_cast<int>(std::lower_bound(exit, exit + npersons, times[s]) - exit);
    }
    // The counts are already summed into event_start; the array now serves as a fill position
    // within each grid time and must restart from zero.
    std::fill(count, count + ntimes + 1, 0);
    for (int i = 0; i < npersons; ++i)
        if (status[i] == 1) {
            const int s = grid_of[i];
            g.event_person[g.event_start[s] + count[s]++] = i;
        }
    g.first[0] = 0;
    g.first[ntimes] = npersons;
    call_free(count);
    call_free(grid_of);
    index_by_person(g);
    index_last_times(g);
    return g;
}

// Scans only person i's own events, so a person without any gives 0.
int events_at(const EventGrid& g, int i, int s) {
    int k = 0;
    for (int e = g.person_start[i]; e < g.person_start[i + 1]; ++e) k += g.person_grid[e] == s;
    return k;
}
