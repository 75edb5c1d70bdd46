# With trim > 0 the score process is divided by its pointwise standard
# deviation. Late in follow-up, with frequencies estimated, that variance can
# be negative from cancellation or zero up to rounding: those times must come
# out as NaN and stay out of every supremum, and hap_surv must say so.

test_that("times without a usable score variance are NaN and stay out of the suprema", {
  d <- reference_haplotype_data(200, 12, seed = 31)
  env <- reference_simple_env()
  env$zdose <- function(x, z, h) c(sum(h == 1), z[1])
  trim <- 2L
  r <- reference_direct_case("simplehaplosurvdes", d, zdesign = quote(zdose(x, z, h)),
                             nhap = d$nhap, freq = d$f, freqfixed = 0L,
                             freqdesign = diag(d$nhap - 1),
                             gamma = log(d$f[-d$nhap] / d$f[d$nhap]), maxiter = 12L,
                             nsim = 30L, env = env, trim = trim, symmetrize = 1L,
                             iidflag = 0L)
  T <- length(d$times)
  kept <- (trim + 2):(T - trim)            # rows of grid times trim < l < T - trim
  score <- matrix(r$scoreproc, T)[, -1]     # beta (2), then the 11 frequency parameters
  expect_true(any(is.nan(score[kept, ])))  # this fit has such times
  expect_false(anyNA(score[-kept, ]))      # the trimmed ends are 0, not NaN
  expect_true(all(abs(score[kept, ][!is.nan(score[kept, ])]) < 10))
  # each replicate's statistic (beta's components) is the largest finite
  # standardised value
  sims <- array(r$simscoreproc, c(T, 2, 49))[kept, , 1:29]
  stat <- matrix(r$simscorestat, 30)[-1, ]
  expect_equal(stat, t(apply(abs(sims), c(2, 3), max, na.rm = TRUE)), tolerance = 1e-12)
  expect_true(all(is.finite(stat)))
})

test_that("record-table fits: the last steps' rounding does not enter the standardised tests", {
  # px = 2: over the last steps the few persons at risk fit dA exactly, so
  # the score and its variance there are rounding (standardised, values
  # beyond 1e10 came out)
  r <- reference_table_call(px = 2, seed = 23, n = 100, trim = 1L)
  np <- length(r$thetaout)
  nT <- length(r$scoreproc) / (np + 1)
  score <- matrix(r$scoreproc, nT)[3:(nT - 1), -1]   # the kept steps 1 < k < nT - 1
  expect_true(any(is.nan(score)))
  expect_true(all(abs(score[!is.nan(score)]) < 10))
  replicates <- matrix(r$simscorestat, 21)[-1, ]
  expect_true(all(is.finite(replicates) & replicates < 10))
  expect_equal(live_blocks(), 0)
})

test_that("hap_surv warns of the score times it leaves out", {
  score <- cbind(a = c(0, 1, NaN, 2, NaN, 0), b = c(0, 1, 2, 3, 1, 0))
  expect_warning(quorvane:::warn_unstandardised_score(score, c("a", "b"), 1L),
                 "score process of 'a' has no usable variance at 2 of the 4 event times")
  expect_silent(quorvane:::warn_unstandardised_score(score[, "b", drop = FALSE], "b", 1L))
})
