# Time-varying and constant effects: semihaplo's estimates solve its two
# estimating equations, and its iid terms are J^-1 (psi_c - M a_c).

fx <- cif_fixture(n = 120, nclust = 60, ntimes = 4)
env <- cif_env()
rows <- reference_rows(fx, env$deszx, env$desz)
T <- length(fx$times)

cases <- list(
  list(link = 1L, tpow = c(1, 1), A = c(0.2, 0.1), gamma = c(0.05, 0.05)),
  list(link = 1L, tpow = c(0.5, 1.5), A = c(0.2, 0.1), gamma = c(0.05, 0.05)),
  list(link = 2L, tpow = c(0, 0), A = c(-1, 0.2), gamma = c(0.1, -0.1)),
  list(link = 2L, tpow = c(1, 0), A = c(-1, 0.2), gamma = c(0.1, -0.1))
)

test_that("semihaplo solves its estimating equations; iid terms and variances agree", {
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    start_A <- matrix(cs$A, T, 2, byrow = TRUE)
    got <- run_semi("semihaplo", fx, link = cs$link, tpow = cs$tpow, gam = cs$gamma,
                    xdesign = quote(deszx(x, h)), zdesign = quote(desz(z, x, h)),
                    maxiter = 60L, env = env, start_A = start_A)
    ref <- reference_semi(fx, rows, cs$link, cs$tpow, got$A + 0.02, got$gamma + 0.02)
    info <- paste("case", k)
    expect_equal(got$est[, 1], fx$times, info = info)
    expect_equal(got$A, ref$A, tolerance = 1e-6, info = info)
    expect_equal(got$gamma, ref$gamma, tolerance = 1e-6, info = info)
    expect_equal(got$varA, ref$varA, tolerance = 1e-4, info = info)
    expect_equal(got$gamvar, ref$gamvar, tolerance = 1e-4, info = info)
    expect_equal(got$iidA, ref$iidA, tolerance = 1e-4, info = info)
    expect_equal(got$iidgamma, ref$iidgamma, tolerance = 1e-4, info = info)
  }
  expect_equal(live_blocks(), 0)
})

test_that("haplocif hands over to semihaplo when semi is set", {
  a <- timevarying_args(fx, px = 2L, semi = 1L, est = cbind(0, matrix(c(0.2, 0.1), T, 2, TRUE)),
                        xdesign = quote(deszx(x, h)), gam = c(0.05, 0.05), env = env)
  via <- run_entry("haplocif", a)
  direct <- run_entry("semihaplo", a[semi_order])
  expect_equal(via$est, direct$est)
  expect_equal(via$gam, direct$gam)
  expect_equal(via$gamvar, direct$gamvar)
})

test_that("powers within 1e-4 of the default count as the default", {
  run <- function(tpow) run_semi("semihaplo", fx, tpow = tpow, gam = c(0.05, 0.05),
                                 xdesign = quote(deszx(x, h)), env = env,
                                 start_A = matrix(c(0.2, 0.1), T, 2, byrow = TRUE))
  expect_identical(run(c(1.00005, 1))$A, run(c(1, 1))$A)
  expect_false(identical(run(c(1.001, 1))$A, run(c(1, 1))$A))
})

test_that("maxiter = 0 keeps the starting values and gives zero variances", {
  start_A <- matrix(c(0.2, 0.1), T, 2, byrow = TRUE)
  got <- run_semi("semihaplo", fx, maxiter = 0L, gam = c(0.05, 0.05),
                  xdesign = quote(deszx(x, h)), env = env, start_A = start_A)
  expect_equal(got$est, cbind(0, start_A))  # column 0 not written
  expect_equal(got$varA, start_A * 0)
  expect_equal(got$gamma, c(0.05, 0.05))
  expect_equal(got$gamvar, matrix(0, 2, 2))
})

test_that("with a single grid time gamma stays and its iid terms are not written", {
  one <- fx
  one$times <- fx$times[2]
  # Igam is zero (dt_0 = 0): the inversion reports it and the gamma step is zero
  msg <- capture.output(got <- run_semi("semihaplo", one, gam = c(0.05, 0.05),
                                        xdesign = quote(deszx(x, h)), env = env,
                                        start_A = matrix(c(0.2, 0.1), 1, 2)))
  expect_true(all(grepl("^Error in invert", msg)))
  expect_equal(got$gamma, c(0.05, 0.05))
  expect_equal(got$out$iidgam, double(one$nclust * 2))
  R <- reference_terms(rows, fx$freq, got$A[1, ], one$times, 1, c(0.05, 0.05), c(1, 1))
  expect_lt(max(abs(crossprod(R$D, reference_residual(fx, R$F, one$times)))), 1e-6)
})

test_that("a failing design stops semihaplo cleanly", {
  e2 <- cif_env()
  e2$desz <- function(z, x, h) stop("z design broke")
  expect_error(run_semi("semihaplo", fx, xdesign = quote(deszx(x, h)), env = e2,
                        start_A = matrix(0.1, T, 2)), "z design broke")
  expect_equal(live_blocks(), 0)
})

test_that("the tests after semihaplo use its estimates and iid terms", {
  start_A <- matrix(c(0.2, 0.1), T, 2, byrow = TRUE)
  set.seed(8)
  got <- run_semi("semihaplo", fx, gam = c(0.05, 0.05), xdesign = quote(deszx(x, h)),
                  env = env, start_A = start_A, resample = 1L, nsim = 10L, testtype = 1L)
  set.seed(8)
  direct <- test_bridge("comptestfunc", times = fx$times, px = 2L, est = got$out$est,
                        estvar = got$out$estvar, diffvar = double(T * 3), nsim = 10L,
                        simstat = double(10 * 6), obsstat = double(6), obsproc = double(T * 3),
                        simproc = double(T * 2 * 50), iid = got$out$iidest, trim = 0L,
                        bconst = double(2), testtype = 1L)
  expect_equal(got$out$simstat, direct$simstat)
  expect_equal(got$out$obsproc, direct$obsproc)
  expect_equal(got$out$bconst, direct$bconst)
})
