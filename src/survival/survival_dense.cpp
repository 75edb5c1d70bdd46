// Zero-filling of the record-table engine's raw arrays (the small dense
// products it shares with the simple engine are kit/dense_blocks.h).
#include <cstring>

#include "survival/survival_fit.h"

void zero(double* p, long count) {
    if (count > 0) std::memset(p, 0, sizeof(double) * count);
}
