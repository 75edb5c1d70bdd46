/*
 * Computes supremum statistics of cumulative coefficients, once for the observed estimate and once
 * for each resampled process. Both routines walk the grid from its second time and raise running
 * maxima in the caller's array, which they do not reset, so it must hold its starting values
 * beforehand.
 */
#include "kit/cumulative_tests.h"

#include <cmath>
#include <cstddef>

#include "kit/resampling_blocks.h"

namespace {

// Needs the last time to differ from the first. For times 0, 2, 10 the weight at l = 1 is 0.2; at
// the last time it is 1, so the deviation from the line vanishes there.
double line_weight(const double* times, int T, int l) {
    return (times[l] - times[0]) / (times[T - 1] - times[0]);
}

}  // namespace

void cumulative_statistics(const double* times, int T, int px, const double* est,
                           const double* estvar, double* stat) {
    for (int l = 1; l < T; ++l)
        for (int c = 0; c < px; ++c) {
            const std::size_t col = static_cast<std::size_t>(T) * (c + 1);
            const double A = est[l + col], Atau = est[T - 1 + col];
            raise_max(stat[c], std::fabs(A) / std::sqrt(estvar[l + col]));
            raise_max(stat[px + c], std::fabs(A - line_weight(times, T, l) * Atau));
        }
}

void replicate_cumulative_statistics(const double* times, int T, int px, const double* estvar,
                                     const double* Astar, int R, int first, int nsim,
                                     double* simstat) {
    const double* Atau = Astar + static_cast<std::size_t>(T - 1) * R * px;
    for (int l = 1; l < T; ++l) {
        const double w = line_weight(times, T, l);
        const double* As = Astar + static_cast<std::size_t>(l) * R * px;
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < px; ++c) {
                // r indexes the current batch in Astar, rep the row among all replicates: with
                // first = 200, r = 3 fills row 203.
                const std::size_t rep = first + r;
                const double v = As[c + px * r];
                const double sd = std::sqrt(estvar[l + static_cast<std::size_t>(T) * (c + 1)]);
                raise_max(simstat[rep + nsim * (px + c)], std::fabs(v - w * Atau[c + px * r]));
                raise_max(simstat[rep + nsim * c], std::fabs(v) / sd);
            }
    }
}
