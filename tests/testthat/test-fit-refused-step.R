# An information refused at every iteration gives no step, so theta stays at
# its start and every iteration repeats the first: a fit run to maxiter must
# say so (count, status) and otherwise give what two iterations give.
library(survival)
g <- eight_person_genotypes()
ids <- paste0("p", 1:8)
p <- quorvane::hap_pairs(g, id = ids)
d <- data.frame(time = c(2, 3, 1, 4, 5.5, 6, 2.5, 7), status = c(1, 0, 1, 1, 1, 0, 1, 1),
                age = c(50, 60, 40, 55, 45, 65, 52, 58), row.names = ids)
dose <- quorvane::hap_additive(p, "G-T")
# age in units of 1e-5 years: its information dwarfs the others' by far
# more than the inversion accepts
huge_age <- function(x, h) c(dose(x, h), age = x[["age"]] * 1e5)

refused_fit <- function(maxiter, ...) {
  said <- character(0)
  fit <- withCallingHandlers(
    quorvane::hap_surv(Surv(time, status) ~ age, d, p, zdesign = huge_age, resample = 0,
                       control = list(maxiter = maxiter), ...),
    warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(fit = fit, inversion = grep("could not be inverted", said, value = TRUE))
}

test_that("a fit whose information is refused at every iteration reports every iteration", {
  cases <- expand.grid(method = c("simple", "records"), joint = c(FALSE, TRUE),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    freq <- if (cases$joint[k]) NULL else p$start_freq
    long <- refused_fit(30, freq = freq, method = cases$method[k])
    short <- refused_fit(2, freq = freq, method = cases$method[k])
    expect_false(long$fit$converged)
    expect_identical(unname(long$fit$coefficients[, "coef"]), c(0, 0))
    expect_length(long$inversion, 1)
    expect_match(long$inversion, "could not be inverted in 30 iterations", fixed = TRUE)
    expect_match(short$inversion, "could not be inverted in 2 iterations", fixed = TRUE)
    expect_identical(sub("in 30 iterations", "in 2 iterations", long$inversion, fixed = TRUE),
                     short$inversion)
    same <- setdiff(names(long$fit), c("call", "control", "args", "design_fun"))
    expect_identical(long$fit[same], short$fit[same])
  }
  expect_equal(live_blocks(), 0)
})
