# Stratified baselines in hap_surv(): with the pairs known and x(h) = 1 the
# fit is stratified Cox regression (Breslow), through both entries, and each
# stratum's cumulative baseline is its own Breslow estimate.

library(survival)

strata_data <- function(n = 160) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d$time <- d$time + seq_len(n) * 1e-5            # no ties: Breslow is then exact
  d$centre <- c("north", "south", "east")[seq_len(n) %% 3 + 1]
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  d
}

known_pairs <- function(d) {
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  quorvane::hap_pairs(pairs = known, min_freq = 0)
}

test_that("with known pairs the stratified fit is coxph(... + strata(), ties = 'breslow')", {
  d <- strata_data()
  p <- known_pairs(d)
  cox <- coxph(Surv(time, status) ~ dose + age + strata(centre), d, ties = "breslow",
               robust = TRUE)
  base <- basehaz(cox, centered = FALSE)
  for (method in c("simple", "records")) {
    fit <- quorvane::hap_surv(Surv(time, status) ~ age + strata(centre), d, p, id = "id",
                              haplotype = "G-T-A-T", freq = p$start_freq, resample = 0,
                              method = method)
    expect_equal(unname(fit$coefficients[, "coef"]), unname(coef(cox)), tolerance = 1e-7,
                 info = method)
    expect_equal(unname(fit$coefficients[, "robust se"]), unname(sqrt(diag(cox$var))),
                 tolerance = 1e-6, info = method)
    expect_identical(fit$xnames, paste0("(baseline):centre=", c("east", "north", "south")))
    for (s in c("east", "north", "south")) {
      b <- base[base$strata == paste0("centre=", s), ]
      A <- stats::stepfun(fit$cumulative$time, c(0, fit$cumulative[[paste0("(baseline):centre=", s)]]))
      expect_equal(A(b$time), b$hazard, tolerance = 1e-6, info = paste(method, s))
    }
  }
  expect_equal(live_blocks(), 0)
})

test_that("strata of several variables, and strata with delayed entry", {
  d <- strata_data(120)
  p <- known_pairs(d)
  d$sex <- rep(c("f", "m"), length.out = nrow(d))
  fit <- quorvane::hap_surv(Surv(time, status) ~ age + strata(centre, sex), d, p, id = "id",
                            haplotype = "G-T-A-T", freq = p$start_freq, resample = 0)
  cox <- coxph(Surv(time, status) ~ dose + age + strata(centre, sex), d, ties = "breslow")
  expect_equal(unname(fit$coefficients[, "coef"]), unname(coef(cox)), tolerance = 1e-7)
  expect_length(fit$xnames, 6L)
  # each person's follow-up split in two records at half its time
  split <- rbind(transform(d, start = 0, stop = time / 2, status = 0),
                 transform(d, start = time / 2, stop = time))
  fit2 <- quorvane::hap_surv(Surv(start, stop, status) ~ age + strata(centre), split, p,
                             id = "id", haplotype = "G-T-A-T", freq = p$start_freq,
                             resample = 0)
  cox2 <- coxph(Surv(start, stop, status) ~ dose + age + strata(centre), split,
                ties = "breslow")
  expect_equal(unname(fit2$coefficients[, "coef"]), unname(coef(cox2)), tolerance = 1e-7)
})
