// Risk-set sums by running sums: persons are numbered in exit order, so the
// risk set of grid time s is the tail first[s] .. n-1, and its sum of
// per-person features is a reverse cumulative sum, formed in one backward
// sweep over the persons (O(n + T) additions of `width` values).
#ifndef QUORVANE_KIT_RISK_SUMS_H
#define QUORVANE_KIT_RISK_SUMS_H

#include "kit/event_grid.h"

// add_person(ctx, i, sum) adds person i's features (width values) to sum;
// persons who take no part add nothing.  sums holds T blocks of width
// values; block s (1 <= s < T) receives the sum over persons first[s] .. n-1
// and block 0 is cleared.  running is a work block of width values.
void risk_set_sums(const EventGrid& g, int width, double* sums, double* running,
                   void (*add_person)(void* ctx, int person, double* sum), void* ctx);

#endif
