# The simple entries at scale: interrupts answered during resampling with
# nothing left behind, progress reports, and the matched entry's full
# variances with tied events at any number of grid times.

scale_env <- function() {
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zall <- function(x, z, h) z
  env$xone_m <- function(x, z, hd, hp) 1
  env$zall_m <- function(x, z, hd, hp) z
  env
}

known_pairs_data <- function(n, seed, digits = NULL) {
  set.seed(seed)
  z <- cbind(rnorm(n))
  t <- rexp(n, exp(0.5 * z[, 1]))
  if (!is.null(digits)) t <- ceiling(t * 10^digits) / 10^digits
  cens <- rexp(n, 0.3)
  time <- pmin(t, cens); status <- as.integer(t <= cens)
  o <- order(time, -status)
  list(z = z[o, , drop = FALSE], time = time[o], status = status[o],
       times = c(0, sort(unique(time[status == 1]))), n = n)
}

fit_known <- function(d, env = scale_env(), entry = "simplehaplosurvdes", ...) {
  m <- entry == "simplehaplosurvmatch"
  simple_fit(d$times, 0L, x = d$z, z = d$z, pairs = rep(0L, 2 * d$n), npairs = rep(1L, d$n),
             nhap = 1, px = 1, pz = 1, env = env,
             xdesign = if (m) quote(xone_m(x, z, hd, hp)) else quote(xone(x, z, h)),
             zdesign = if (m) quote(zall_m(x, z, hd, hp)) else quote(zall(x, z, h)),
             ties = 1L, exit = d$time, status = d$status, entry = entry, ...)
}

test_that("an interrupt during resampling returns promptly and leaves no storage", {
  d <- known_pairs_data(20000, seed = 1)
  # 20000 replicates of 20000 persons would run for a minute; the fit takes
  # a fraction of a second, and the elapsed-time limit is raised by the
  # interrupt check inside the resampling
  started <- proc.time()[["elapsed"]]
  setTimeLimit(elapsed = 1.5, transient = TRUE)
  expect_error(fit_known(d, resample = 1L, nsim = 20001L, maxiter = 5L), "time limit")
  setTimeLimit()
  expect_lt(proc.time()[["elapsed"]] - started, 10)
  expect_equal(live_blocks(), 0)
})

test_that("the entries report progress to .quorvane_progress in the design environment", {
  d <- known_pairs_data(300, seed = 2)
  env <- collect_progress(scale_env())
  # one trace line per pass: the fit converges and skips to its last pass,
  # and the iterations' last report ends there, not at maxiter
  steps <- capture.output(fit <- fit_known(d, env = env, resample = 1L, nsim = 41L,
                                           maxiter = 7L, trace = 1L))
  expect_lt(length(steps), 7)
  expect_progress_reports(env, iterations = length(steps), replicates = 40, score = fit$scoreout)
  # the front end's callback drives cli bars: not installed when turned off,
  # nor unasked in a non-interactive session such as this one
  for (asked in list(FALSE, NULL)) {
    withr::with_options(list(quorvane.progress = asked), {
      e <- new.env()
      quorvane:::surv_progress(e, environment())
      expect_false(exists(".quorvane_progress", envir = e, inherits = FALSE))
    })
  }
  withr::with_options(list(quorvane.progress = TRUE), {
    e <- new.env()
    quorvane:::surv_progress(e, environment())
    expect_silent(for (k in 1:3) e$.quorvane_progress(0L, k, 3L, 10^-k))
  })
  # the score sum is shown whole
  expect_identical(quorvane:::score_label(c(1.05e-10, 123.4)), c("1.05e-10", "1.23e+02"))
  expect_equal(live_blocks(), 0)
})

test_that("a scan's window fits show no bars unless the user asked for them", {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(80), ]
  geno <- d[, grep("^snp", names(d))][, 1:4]
  # the formula's term reports the option in force where each fit evaluates it
  seen <- character(0)
  probe <- function(x) {
    seen <<- c(seen, format(getOption("quorvane.progress", "unset")))
    x
  }
  for (asked in list(NULL, TRUE, FALSE)) {
    seen <- character(0)
    withr::with_options(list(quorvane.progress = asked), {
      s <- quorvane::hap_scan(geno, window = 1, survival::Surv(time, status) ~ probe(age), d,
                              id = "id", test = "wald")
      expect_identical(getOption("quorvane.progress"), asked)
    })
    # the scan checks the model under the user's setting, then fits every
    # window with bars off unless the user asked for them
    user <- format(if (is.null(asked)) "unset" else asked)
    windows <- format(if (is.null(asked)) FALSE else asked)
    expect_identical(rle(seen)$values, unique(c(user, windows)))
    expect_gte(sum(seen == windows), nrow(s))
  }
})

test_that("with tied events the matched entry keeps the full variances beyond 5000 grid times", {
  d <- known_pairs_data(9000, seed = 3, digits = 4)
  expect_gt(length(d$times), 5001)
  expect_lt(length(d$times) - 1, sum(d$status))
  out <- capture.output(m <- fit_known(d, entry = "simplehaplosurvmatch", maxiter = 8L))
  expect_identical(out, character(0))
  u <- fit_known(d, maxiter = 8L)
  cx <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  expect_equal(m$thetaout, unname(coef(cx)), tolerance = 1e-7)
  expect_equal(m$estvar, u$estvar, tolerance = 1e-10)
  expect_equal(m$thetarobvar, u$thetarobvar, tolerance = 1e-10)
  expect_equal(live_blocks(), 0)
})
