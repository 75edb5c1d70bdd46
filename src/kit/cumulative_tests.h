// The supremum tests of the cumulative coefficients A_c(t) that both survival
// engines report, over the grid times 1 .. T-1 with t0 = times[0] and
// tau = times[T-1]:
//   stat[c]      = sup |A_c(t)| / sd_c(t)            (is A_c zero?)
//   stat[px + c] = sup |A_c(t) - w(t) A_c(tau)|,  w(t) = (t - t0) / (tau - t0)
//                                                    (is A_c a straight line,
//                                                     the effect constant?)
// est and estvar have the entries' layout: T rows, time in column 0 and
// A_c in column c + 1.
#ifndef QUORVANE_KIT_CUMULATIVE_TESTS_H
#define QUORVANE_KIT_CUMULATIVE_TESTS_H

// The observed statistics, raised into stat (2 px values).
void cumulative_statistics(const double* times, int T, int px, const double* est,
                           const double* estvar, double* stat);

// The same for R replicates numbered first .. first + R - 1, from their
// processes Astar[c + px (r + R l)] (grid time l, replicate r), raised into
// simstat[r + nsim c] and simstat[r + nsim (px + c)]; the standard
// deviations are the observed ones.
void replicate_cumulative_statistics(const double* times, int T, int px, const double* estvar,
                                     const double* Astar, int R, int first, int nsim,
                                     double* simstat);

#endif
