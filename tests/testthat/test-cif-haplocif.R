# Time-varying cumulative incidence regression: at every grid time beta(t)
# solves sum_i D_i (Delta_i / G_i - F_i) = 0; its robust variance is the
# cluster sandwich with the frequency correction.

fx <- cif_fixture()
rows <- reference_rows(fx, cif_env()$desx)
T <- length(fx$times)

test_that("haplocif solves the estimating equation at every grid time (links 1 and 2)", {
  for (link in 1:2) {
    start <- if (link == 1) c(0.2, 0.1, 0.1) else c(-1, 0.2, 0.2)
    out <- run_entry("haplocif", timevarying_args(fx, link = link, betastart = start))
    est <- grid_block(out$est, T, 4)
    estvar <- grid_block(out$estvar, T, 4)
    iid <- array(out$iidest, c(T, 3, fx$nclust))
    expect_equal(est[, 1], fx$times)
    expect_equal(estvar[, 1], fx$times)
    for (s in seq_len(T)) {
      ref <- reference_fit(fx, rows, fx$times[s], link, est[s, -1] + 0.05)
      expect_equal(est[s, -1], ref$beta, tolerance = 1e-7, info = paste(link, s))
      expect_equal(estvar[s, -1], ref$var, tolerance = 1e-5, info = paste(link, s))
      expect_equal(t(iid[s, , ]), ref$iid, tolerance = 1e-5, ignore_attr = TRUE)
    }
    expect_lt(max(abs(grid_block(out$scoreproc, T, 4)[, -1])), 1e-6)
  }
  expect_equal(live_blocks(), 0)
})

test_that("with known frequencies the cluster terms carry no frequency correction", {
  out <- run_entry("haplocif", timevarying_args(fx, freqfixed = 1L))
  estvar <- grid_block(out$estvar, T, 4)
  est <- grid_block(out$est, T, 4)
  for (s in c(1, T)) {
    ref <- reference_fit(fx, rows, fx$times[s], 1, est[s, -1], freqfixed = TRUE)
    expect_equal(estvar[s, -1], ref$var, tolerance = 1e-5)
  }
})

test_that("the frequency correction enters once per cluster", {
  # clusters of two persons each: subtracting M a_c per person would double it
  one <- run_entry("haplocif", timevarying_args(fx))
  fixed <- run_entry("haplocif", timevarying_args(fx, freqfixed = 1L))
  iid1 <- array(one$iidest, c(T, 3, fx$nclust))
  iid0 <- array(fixed$iidest, c(T, 3, fx$nclust))
  s <- 3
  t <- fx$times[s]
  beta <- grid_block(one$est, T, 4)[s, -1]
  R <- reference_terms(rows, fx$freq, beta, t, 1)
  M <- crossprod(R$D, reference_dFq(fx, rows, beta, t, 1))
  correction <- -fx$iidfreq[seq_len(fx$nclust), ] %*% t(M) %*% solve(crossprod(R$D))
  expect_equal(t(iid1[s, , ] - iid0[s, , ]), correction, tolerance = 1e-5, ignore_attr = TRUE)
})

test_that("maxiter = 0 keeps the start and gives zero variances", {
  out <- run_entry("haplocif", timevarying_args(fx, maxiter = 0L, betastart = c(0.3, 0.2, 0.1)))
  est <- grid_block(out$est, T, 4)
  expect_equal(est[, -1], matrix(c(0.3, 0.2, 0.1), T, 3, byrow = TRUE))
  expect_equal(grid_block(out$estvar, T, 4)[, -1], matrix(0, T, 3))
})

test_that("a non-invertible design is reported and the start restored", {
  env <- cif_env()
  env$desx <- function(x, h) c(1, 0, 0.3 * sum(h == 0))            # a zero column
  msg <- capture.output(out <- run_entry("haplocif", timevarying_args(fx, env = env)))
  expect_equal(sum(grepl("^ non-invertible design time [0-9.]+$", msg)), T)
  expect_equal(grid_block(out$est, T, 4)[, -1],
               matrix(c(0.2, 0.1, 0.1), T, 3, byrow = TRUE))
  expect_equal(live_blocks(), 0)
})

test_that("a design value that is not finite stops the entry, naming the design and pair", {
  env <- cif_env()
  env$desx <- function(x, h) c(1, 0.5 * x[2], if (x[2] < 0.1) NaN else 1)
  expect_error(run_entry("haplocif", timevarying_args(fx, env = env)),
               "design 'desx' returned a missing or non-finite value (NaN) in position 3 of 3 for h = (",
               fixed = TRUE)
  expect_equal(live_blocks(), 0)
})

test_that("the tests after the fit use the fit's estimates and iid terms", {
  set.seed(5)
  out <- run_entry("haplocif", timevarying_args(fx, resample = 1L, nsim = 20L))
  set.seed(5)
  direct <- test_bridge("comptestfunc", times = fx$times, px = 3L, est = out$est,
                        estvar = out$estvar, diffvar = double(T * 4), nsim = 20L,
                        simstat = double(20 * 9), obsstat = double(9),
                        obsproc = double(T * 4), simproc = double(T * 3 * 50),
                        iid = out$iidest, trim = 0L, bconst = double(3), testtype = 0L)
  expect_equal(out$simstat, direct$simstat)
  expect_equal(out$obsstat, direct$obsstat)
  expect_equal(out$bconst, direct$bconst)
})

test_that("bad cluster numbers, pair numbers and failing designs stop cleanly", {
  bad <- fx
  bad$cluster[3] <- bad$nclust
  expect_error(run_entry("haplocif", timevarying_args(bad)), "cluster")
  bad <- fx
  bad$nclust <- fx$n + 1L  # more clusters than rows of the frequency iid terms
  expect_error(run_entry("haplocif", timevarying_args(bad)), "iidfreq")
  bad <- fx
  bad$pairs[4] <- 7L
  expect_error(run_entry("haplocif", timevarying_args(bad)))
  bad <- fx
  bad$lists[[3]] <- list()
  bad$pairs <- as.integer(unlist(bad$lists))
  bad$npairs <- lengths(bad$lists)
  expect_error(run_entry("haplocif", timevarying_args(bad)), "person 2")
  env <- cif_env()
  calls <- 0
  env$desx <- function(x, h) {
    calls <<- calls + 1
    if (calls > 10) stop("design broke")
    c(1, x[2], sum(h == 0))
  }
  expect_error(run_entry("haplocif", timevarying_args(fx, env = env)), "design broke")
  expect_equal(live_blocks(), 0)
})

test_that("trace texts of the set-up and of the first iteration", {
  small <- cif_fixture(n = 4, nclust = 2, ntimes = 2)
  out <- capture.output(run_entry("haplocif",
    timevarying_args(small, trace = 3L, traceprs = 1L, maxiter = 1L)))
  L <- small$lists[[1]][[1]]
  expect_equal(out[1:3], c("======Design =================== ", " person 0  ",
                           sprintf(" haplotypes hap1 hap2 %d %d  ", L[1], L[2])))
  expect_true(sprintf("probability for haplotype pair Donor %.6f %d %d ",
                      small$freq[L[1] + 1] * small$freq[L[2] + 1], L[1], L[2]) %in% out)
  expect_true("timepoint=1 person=0 #haplotype-pairs=%d " |>
                sprintf(small$npairs[1]) %in% out)
  expect_true(" Designmatrix first iteration step " %in% out)
})
