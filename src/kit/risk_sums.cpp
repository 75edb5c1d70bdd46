/*
 * Sweeps the steps backwards, adding persons to one running sum and copying it out at each step.
 */
#include "kit/risk_sums.h"

#include <cstring>

#include "kit/work_meter.h"

void risk_set_sums(const EventGrid& g, int width, double* sums, double* running,
                   void (*add_person)(void* ctx, int person, double* sum), void* ctx) {
    const std::size_t w = width;
    std::memset(running, 0, sizeof(double) * w);
    std::memset(sums, 0, sizeof(double) * w);
    int next = g.npersons;   // persons next .. n-1 are in the running sum
    // The running sum never drops a person, so first[s] must not decrease with s.
    for (int s = g.ntimes - 1; s >= 1; --s) {
        while (next > g.first[s]) add_person(ctx, --next, running);
        std::memcpy(sums + w * s, running, sizeof(double) * w);
        meter_tick(width);
    }
}
