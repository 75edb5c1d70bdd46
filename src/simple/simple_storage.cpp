// Zero-filled working storage of the simple survival fit, from the call's
// ledger.
#include <algorithm>

#include "simple/simple_fit.h"
#include "toolkit/call_storage.h"

double* zeros(std::size_t count) { return scratch<double>(std::max<std::size_t>(count, 1)); }

matrix new_block(int r, int c) {
    return matrix{r, c, zeros(static_cast<std::size_t>(r) * static_cast<std::size_t>(c))};
}
