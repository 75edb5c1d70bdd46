# The record-table survival fit with known haplotypes (one listed pair per
# person, frequencies fixed), x(h) = 1 and z(h) = the covariates is Cox
# regression with a Breslow baseline.

cox_env <- design_env(function(x, h) 1, function(z, h) z)

fit_cox_records <- function(start, stop, status, id, z, ...) {
  n <- max(id) + 1
  times <- c(0, sort(stop[status == 1]))
  surv_call(times, xrec = matrix(1, length(stop), 1), zrec = z, entry = start, exit = stop,
            id = id, status = status, pairs = rep(c(0L, 1L), n), npairs = rep(1L, n),
            nhap = 2, px = 1, pz = ncol(z), xdesign = quote(xdes(x, h)),
            zdesign = quote(zdes(z, h)), env = cox_env, ...)
}

cases <- list(
  "right censoring" = cox_fixture(n = 70, seed = 11),
  "delayed entry" = cox_fixture(n = 70, seed = 12, entry = TRUE)
)

for (case in names(cases)) {
  test_that(paste("Cox reduction matches coxph and the Breslow baseline:", case), {
    d <- cases[[case]]
    id <- seq_len(d$n) - 1L
    r <- fit_cox_records(d$start, d$time, d$status, id, d$z, residflag = 1L, iidflag = 1L)
    o <- surv_outputs(r)
    fit <- survival::coxph(survival::Surv(d$start, d$time, d$status) ~ d$z,
                           ties = "breslow", robust = TRUE, id = id)
    expect_equal(r$thetaout, unname(coef(fit)), tolerance = 1e-7)
    expect_equal(o$Iinv, unname(fit$naive.var), tolerance = 1e-6)
    expect_equal(o$thetarobvar, unname(fit$var), tolerance = 1e-6)
    base <- survival::basehaz(fit, centered = FALSE)
    ref <- breslow_reference(d$start, d$time, d$status, id, d$z, r$thetaout)
    expect_equal(o$est[-1, 2], base$hazard[match(ref$times, base$time)], tolerance = 1e-7)
    expect_equal(o$est[, 1], c(0, ref$times))
    # variance and influence terms from the defining equations
    expect_equal(o$thetavar, ref$thetavar, tolerance = 1e-6)
    expect_equal(o$estvar[-1, 2], ref$estvar, tolerance = 1e-6)
    expect_equal(o$iidbeta, unname(ref$eps), tolerance = 1e-6)
    expect_equal(o$iidest[-1, 1, ], ref$psi, tolerance = 1e-6)
    expect_equal(o$resid[-1, ], ref$resid, tolerance = 1e-8)
    expect_equal(live_blocks(), 0)
  })
}

test_that("a person with records (0, 5] and (5, 10] stays at risk throughout", {
  d <- cox_fixture(n = 40, seed = 5)
  d$time <- d$time * 10 / max(d$time)
  long <- which(d$time > 6)[1]
  rows <- c(seq_len(d$n), long)
  start <- c(d$start, 5)
  stop <- replace(c(d$time, d$time[long]), long, 5)
  status <- replace(c(d$status, d$status[long]), long, 0L)
  id <- rows - 1L
  split <- fit_cox_records(start, stop, status, id, d$z[rows, ])
  whole <- fit_cox_records(d$start, d$time, d$status, seq_len(d$n) - 1L, d$z)
  expect_equal(split$thetaout, whole$thetaout, tolerance = 1e-10)
  expect_equal(split$est, whole$est, tolerance = 1e-10)
  fit <- survival::coxph(survival::Surv(start, stop, status) ~ d$z[rows, ], ties = "breslow")
  expect_equal(split$thetaout, unname(coef(fit)), tolerance = 1e-7)
})

test_that("score process, its standardisation and the resampled statistics", {
  d <- cox_fixture(n = 50, seed = 21)
  id <- seq_len(d$n) - 1L
  nsim <- 6L
  ref0 <- fit_cox_records(d$start, d$time, d$status, id, d$z)
  ref <- breslow_reference(d$start, d$time, d$status, id, d$z, ref0$thetaout)
  K <- length(ref$times); nT <- K + 1; trim <- 2L
  set.seed(99)
  r <- fit_cox_records(d$start, d$time, d$status, id, d$z, resample = 1L, nsim = nsim,
                       trim = trim)
  after_call <- .Random.seed
  set.seed(99)
  xi <- matrix(rnorm(d$n * (nsim - 1)), d$n)
  expect_identical(after_call, .Random.seed)

  sp <- matrix(r$scoreproc, nT)
  inner <- seq_len(K) > trim & seq_len(K) < nT - trim
  std <- ref$Uproc / sqrt(ref$scorevar)
  std[!inner, ] <- 0
  expect_equal(sp[-1, -1], std, tolerance = 1e-6)

  est <- matrix(r$est, nT)[-1, 2]
  w <- ref$times / max(ref$times)
  obs <- c(max(abs(est) / sqrt(ref$estvar)), max(abs(est - w * est[K])))
  expect_equal(r$obsstat, obs, tolerance = 1e-6)
  sim <- matrix(r$simstat, nsim)
  simscore <- matrix(r$simscorestat, nsim)
  proc <- array(r$simscoreproc, c(nT, 2, 49))
  for (b in seq_len(nsim - 1)) {
    Astar <- drop(ref$psi %*% xi[, b])
    expect_equal(sim[b + 1, ], c(max(abs(Astar) / sqrt(ref$estvar)),
                                 max(abs(Astar - w * Astar[K]))), tolerance = 1e-6)
    Ustar <- sapply(1:2, function(m) drop(ref$Wt[, , m] %*% xi[, b])) / sqrt(ref$scorevar)
    expect_equal(simscore[b + 1, ], apply(abs(Ustar[inner, ]), 2, max), tolerance = 1e-6)
    expect_equal(proc[-1, , b][inner, ], Ustar[inner, ], tolerance = 1e-6)
  }
  expect_equal(sim[1, ], c(0, 0))
})
