// Records of a (start, stop] table placed once on a sorted grid of times, so
// that a time sweep adds a record at its first step and removes it after its
// last instead of scanning the table at every step.  A record is at risk at
// step s (1 <= s < T) when entry < t_s <= exit.
#ifndef QUORVANE_KIT_RECORDS_SCHEDULE_H
#define QUORVANE_KIT_RECORDS_SCHEDULE_H

struct RecordSchedule {
    int T, nrec;
    int* first;     // first step at risk (first > last: never at risk)
    int* last;      // last step at risk
    // Records entering at step s: enter[enter_at[s] .. enter_at[s+1]-1];
    // records leaving after step s: leave[leave_at[s] .. leave_at[s+1]-1].
    // Both in table order within a step.
    int* enter_at;
    int* enter;
    int* leave_at;
    int* leave;
};

// t_1 <= t_2 <= ... <= t_{T-1} (t_0, the origin, is not a step).
bool grid_is_sorted(const double* times, int T);
// t_1 < t_2 < ... < t_{T-1}.
bool grid_is_strictly_increasing(const double* times, int T);

// Ints the schedule of nrec records on T grid times needs; the caller owns
// that block and hands it to build_schedule, which carves the lists from it.
long schedule_ints(int T, int nrec);
// The steps of each record on a sorted grid.
void build_schedule(RecordSchedule& sched, int* block, const double* times, int T,
                    const double* entry, const double* exit, int nrec);

// Smallest step s >= 1 with t_s > value (T when none), on a sorted grid.
int first_step_after(const double* times, int T, double value);

#endif
