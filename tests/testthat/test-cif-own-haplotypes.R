# With one frequency parameter per haplotype (the identity frequency design)
# the fits keep the frequency derivatives by each person's own haplotypes; the
# frequency terms of their variances must still be the model's, here with six
# haplotypes, so that persons own only some of them.

own_fixture <- function(n, nclust) {
  fx <- cif_fixture(n = n, nclust = nclust, ntimes = 4)
  set.seed(11)
  catalogue <- list(c(0L, 0L), c(0L, 1L), c(1L, 3L), c(0L, 5L), c(2L, 4L), c(5L, 5L),
                    c(3L, 5L), c(1L, 4L), c(2L, 2L))
  fx$lists <- lapply(seq_len(n), function(i) catalogue[sort(sample(9, sample(3, 1)))])
  fx$pairs <- as.integer(unlist(fx$lists))
  fx$npairs <- lengths(fx$lists)
  fx$nhap <- 6L
  fx$freqdesign <- diag(5)
  fx$gamma <- c(0.4, -0.3, 0.2, 0.1, -0.5)
  fx$freq <- freq_from_gamma(fx$gamma, fx$freqdesign)
  fx$iidfreq <- matrix(rnorm(n * 5, sd = 0.05), n, 5)
  fx
}

test_that("time-varying fits with a parameter per haplotype carry the model's frequency term", {
  fx <- own_fixture(60, 30)
  env <- cif_env()
  T <- length(fx$times)
  cases <- list(list(entry = "haplocif", xdesign = quote(desx(x, h)),
                     rows = reference_rows(fx, env$desx)),
                list(entry = "cifhaplomatch", xdesign = quote(desxM(x, hd, hp)),
                     rows = reference_rows(fx, env$desxM, couples = TRUE)))
  for (cs in cases) {
    out <- run_entry(cs$entry, timevarying_args(fx, xdesign = cs$xdesign, env = env))
    est <- grid_block(out$est, T, 4)
    estvar <- grid_block(out$estvar, T, 4)
    iid <- array(out$iidest, c(T, 3, fx$nclust))
    fixed <- grid_block(run_entry(cs$entry, timevarying_args(fx, xdesign = cs$xdesign, env = env,
                                                             freqfixed = 1L))$estvar, T, 4)
    for (s in seq_len(T)) {
      ref <- reference_fit(fx, cs$rows, fx$times[s], 1, est[s, -1] + 0.05)
      info <- paste(cs$entry, s)
      expect_equal(est[s, -1], ref$beta, tolerance = 1e-7, info = info)
      expect_equal(estvar[s, -1], ref$var, tolerance = 1e-5, info = info)
      expect_equal(t(iid[s, , ]), ref$iid, tolerance = 1e-5, ignore_attr = TRUE, info = info)
    }
    # the frequency term is there to be checked
    expect_gt(max(abs(estvar[, -1] - fixed[, -1]) / fixed[, -1]), 1e-3)
  }
  expect_equal(live_blocks(), 0)
})

test_that("semiparametric fits with a parameter per haplotype carry the model's frequency term", {
  fx <- own_fixture(100, 50)
  env <- cif_env()
  T <- length(fx$times)
  cases <- list(list(entry = "semihaplo", xdesign = quote(deszx(x, h)),
                     zdesign = quote(desz(z, x, h)),
                     rows = reference_rows(fx, env$deszx, env$desz)),
                list(entry = "crfitsemimatch", xdesign = quote(deszxM(x, hd, hp)),
                     zdesign = quote(deszM(z, x, hd, hp)),
                     rows = reference_rows(fx, env$deszxM, env$deszM, couples = TRUE)))
  start_A <- matrix(c(0.2, 0.1), T, 2, byrow = TRUE)
  for (cs in cases) {
    got <- run_semi(cs$entry, fx, gam = c(0.05, 0.05), xdesign = cs$xdesign,
                    zdesign = cs$zdesign, maxiter = 60L, env = env, start_A = start_A)
    ref <- reference_semi(fx, cs$rows, 1, c(1, 1), got$A + 0.02, got$gamma + 0.02)
    expect_equal(got$A, ref$A, tolerance = 1e-6, info = cs$entry)
    expect_equal(got$gamma, ref$gamma, tolerance = 1e-6, info = cs$entry)
    expect_equal(got$varA, ref$varA, tolerance = 1e-4, info = cs$entry)
    expect_equal(got$gamvar, ref$gamvar, tolerance = 1e-4, info = cs$entry)
    expect_equal(got$iidA, ref$iidA, tolerance = 1e-4, info = cs$entry)
  }
  expect_equal(live_blocks(), 0)
})
