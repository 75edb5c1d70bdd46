// Processor-time counters for profiling, in clock ticks.
#include <cstdint>
#include <ctime>

#include "toolkit/matrix.h"

namespace {

// Ticks since *mark, then *mark = now.  A mark holds the clock's value
// truncated to 32 bits; the difference is taken modulo 2^32 so that it stays
// right when the truncated value wraps.
double ticks_since(int* mark) {
    auto now = static_cast<std::uint32_t>(std::clock());
    auto elapsed = static_cast<std::int32_t>(now - static_cast<std::uint32_t>(*mark));
    *mark = static_cast<int>(now);
    return static_cast<double>(elapsed);
}

}  // namespace

void print_clock(int* mark, int point) {
    Rprintf("### point %d, time %7.7e\n", point, ticks_since(mark));
}

double update_clock(int* mark, counter* c) {
    c->time += ticks_since(mark);
    c->calls += 1;
    return c->time;
}

void zcntr(counter* c) {
    c->time = 0;
    c->calls = 0;
}

void print_counter(int id, counter* c) {
    Rprintf("### counter %d, time %7.7g, calls %d\n", id, c->time, c->calls);
}
