// Standardising a trimmed score process by its pointwise standard deviation.
// Between the trimmed ends the variance of a score component can still be
// zero up to rounding (the last persons at risk fit the increments of A
// exactly) or, formed by cancellation, slightly negative; dividing by it
// would turn rounding into values of any size.  Such times get a NaN scale:
// their standardised values are NaN, and NaN never raises a supremum, so the
// tests are taken over the times where the variance is determined.
#ifndef QUORVANE_KIT_SCORE_SCALE_H
#define QUORVANE_KIT_SCORE_SCALE_H

#include <cmath>
#include <limits>

// A variance at or below this share of the component's largest kept variance
// is rounding: the sums behind it carry about 1e-16 of their terms' size.
constexpr double score_variance_share = 1e-10;

// floors[m] for m < count: score_variance_share times the largest variance
// var[l * stride + m] over the kept grid times trim < l < T - trim.
inline void score_variance_floors(const double* var, int T, int stride, int count, int trim,
                                  double* floors) {
    for (int m = 0; m < count; ++m) {
        double largest = 0.0;
        for (int l = trim + 1; l < T - trim; ++l)
            if (var[static_cast<long>(l) * stride + m] > largest)
                largest = var[static_cast<long>(l) * stride + m];
        floors[m] = score_variance_share * largest;
    }
}

// 1 / sd, or NaN where the variance is not above its floor.
inline double score_scale(double var, double floor) {
    return var > floor && var > 0.0 ? 1.0 / std::sqrt(var)
                                    : std::numeric_limits<double>::quiet_NaN();
}

#endif
