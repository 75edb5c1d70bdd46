// Building blocks that survival engines share: the event-time grid with its
// tied events (event_grid), running risk-set sums over time-sorted persons
// (risk_sums) and the blocked product of influence terms with resampling
// draws (resampling_blocks).  Everything is plain data over the call's
// ledger (toolkit/call_storage.h).
//
// The event-time grid: times[0] is the origin and times[1 .. T-1] the
// grid times.  Persons are numbered in exit order, so the persons at risk
// at grid time s are a tail first[s] .. n-1 of that order (Breslow: a
// person whose follow-up ends at t, by an event or a censoring, is at risk
// at t).  All persons with an event at a grid time jump together.
#ifndef QUORVANE_KIT_EVENT_GRID_H
#define QUORVANE_KIT_EVENT_GRID_H

struct EventGrid {
    int ntimes, npersons;
    int* first;          // T+1 entries: first person at risk at s; first[T] = n
    int* event_start;    // T+1 entries: the events of s are
    int* event_person;   //   event_person[event_start[s] .. event_start[s+1]-1]
    int* person_start;   // n+1 entries: the grid times of person i's events are
    int* person_grid;    //   person_grid[person_start[i] .. person_start[i+1]-1]
    int* last;           // n entries: last grid time at which person i is at risk
                         //   (0: never at risk)
};

// One event per grid time: the person of grid time s is id[s-1] and the
// persons at risk are id[s-1] .. n-1.  The ids must lie in 0 .. n-1 and not
// decrease (the risk sets shrink).
EventGrid grid_from_jumpers(const int* id, int ntimes, int npersons);

// Tied events: persons sorted by exit time, status 1 for an event at its
// exit time; every event time is a grid time and every grid time holds an
// event.  Violations stop the call with an error naming `entry`.
EventGrid grid_from_exits(const double* times, int ntimes, const double* exit,
                          const int* status, int npersons, const char* entry);

inline int event_count(const EventGrid& g, int s) { return g.event_start[s + 1] - g.event_start[s]; }

// Number of events of person i at grid time s (0 or 1 for tied data).
int events_at(const EventGrid& g, int i, int s);

#endif
