# With one frequency parameter per haplotype the simple engine's pass keeps
# each person's frequency parts as its own haplotypes' entries plus
# multiples of the frequency vector, carried to every parameter once per
# grid time; any other frequency design takes every row's dense gradient.
# A permuted identity is the same model in other coordinates and takes the
# dense route, so the two must agree in every output the pass feeds: the
# cumulative coefficients and their variances, the score process, the iid
# terms, the band sums and the resampled statistics.  x(h) and z(h) vary
# over a person's pairs (px = 2), so the derivative blocks of G are not
# symmetric and the frequencies enter the score.

library(survival)

frequency_parts_cases <- function() {
  m <- shipped("hlamatch")
  m <- m[stats::complete.cases(m[, hla_cols]), ][1:80, ]
  m$age <- (m$age - 48) / 10
  t <- shipped("hlatyping")
  t <- t[stats::complete.cases(t[, hla_cols]), ][1:80, ]
  t$age <- (t$age - 48) / 10
  pm <- hap_pairs(m[, hla_cols], id = m$couple)
  pt <- hap_pairs(t[, hla_cols], id = t$id)
  mis <- hap_mismatch(pm)
  top <- names(sort(table(c(t$hap1, t$hap2)), decreasing = TRUE))[1]
  carries <- hap_additive(pt, top)
  list(
    matched = list(pairs = pm, fit = function(D, ...) hap_surv(
      Surv(time, gvhd) ~ age, m, pm, id = "couple", matched = TRUE, freqdesign = D,
      control = list(maxiter = 8),
      xdesign = function(x, hd, hp) c(base = 1, mis_age = mis(x, hd, hp) * x[["age"]]),
      zdesign = function(x, hd, hp) c(mis = mis(x, hd, hp), age = x[["age"]]), ...)),
    simple = list(pairs = pt, fit = function(D, ...) hap_surv(
      Surv(time, relapse) ~ age, t, pt, id = "id", freqdesign = D,
      control = list(maxiter = 8),
      xdesign = function(x, h) c(base = 1, top_age = carries(x, h) * x[["age"]]),
      zdesign = function(x, h) c(top = carries(x, h), age = x[["age"]]), ...)))
}

test_that("frequency parts kept per person give the dense route's outputs in every entry", {
  for (name in c("matched", "simple")) {
    cs <- frequency_parts_cases()[[name]]
    K <- length(cs$pairs$haplotypes) - 1L
    perm <- c(K, seq_len(K - 1L))
    run <- function(D, iid) {
      set.seed(21)
      suppressWarnings(cs$fit(D, iid = iid, resample = 15))
    }
    a <- run(diag(K), TRUE)
    b <- run(diag(K)[, perm], TRUE)
    nb <- length(a$theta) - K
    expect_gt(K, 40)
    expect_equal(nb, 2L)
    order_b <- c(seq_len(nb), nb + order(perm))
    expect_equal(unname(b$theta[order_b]), unname(a$theta), tolerance = 1e-9, info = name)
    expect_equal(unname(b$vcov[order_b, order_b]), unname(a$vcov), tolerance = 1e-8, info = name)
    expect_equal(b$cumulative, a$cumulative, tolerance = 1e-9, info = name)
    expect_equal(b$cumulative_se, a$cumulative_se, tolerance = 1e-8, info = name)
    # the score process: time, beta, then gamma in the design's order
    sp_a <- as.matrix(a$score_process)
    sp_b <- as.matrix(b$score_process)[, c(1L, 1L + order_b)]
    expect_gt(max(abs(sp_a[, -(1:3)])), 1e-3)
    expect_equal(unname(sp_b), unname(sp_a), tolerance = 1e-8, info = name)
    expect_equal(b$iid, a$iid, tolerance = 1e-8, info = name)
    expect_equal(b$score_resampled, a$score_resampled, tolerance = 1e-8, info = name)
    expect_equal(b$tests, a$tests, tolerance = 1e-8, info = name)
    bands_a <- run(diag(K), FALSE)$bands
    bands_b <- run(diag(K)[, perm], FALSE)$bands
    expect_false(is.null(bands_a))
    expect_equal(bands_b, bands_a, tolerance = 1e-8, info = name)
  }
  expect_equal(live_blocks(), 0)
})
