# Step control, switches and failures of the record-table survival fits.

cox_env <- design_env(function(x, h) 1, function(z, h) z)
d <- cox_fixture(n = 40, seed = 31)
id <- seq_len(d$n) - 1L
ref_times <- c(0, sort(d$time[d$status == 1]))

fit_cox <- function(..., env = cox_env, zdesign = quote(zdes(z, h)), pairs = rep(c(0L, 1L), d$n),
                    ids = id) {
  surv_call(ref_times, xrec = matrix(1, d$n, 1), zrec = d$z, entry = d$start, exit = d$time,
            id = ids, status = d$status, pairs = pairs, npairs = rep(1L, d$n), nhap = 2,
            px = 1, pz = 2, xdesign = quote(xdes(x, h)), zdesign = zdesign, env = env, ...)
}
step_lines <- function(out) grep("steps?, sumscore", out, value = TRUE)
iteration_of <- function(lines) as.integer(sub(".*sumscore,?( maxdelt)? (-?[0-9]+) .*", "\\2", lines))

test_that("np = 0: A at the given beta, parameter and score outputs untouched", {
  beta <- c(0.3, -0.2)
  sentinel <- list(thetaout = 7, scoreout = 7, Iinv = 7, thetavar = 7, thetarobvar = 7,
                   outzero = 7)
  r <- fit_cox(betastart = beta, betafixed = 1L, maxiter = 3L, fill = sentinel)
  ref <- breslow_reference(d$start, d$time, d$status, id, d$z, beta)
  o <- surv_outputs(r)
  expect_equal(o$est[-1, 2], ref$A, tolerance = 1e-10)
  for (a in names(sentinel)) expect_identical(r[[a]], 7)
  # no parameter correction in the variance of A
  expect_equal(o$estvar[-1, 2], rowSums(apply(ref$resid * (1 / diff(c(0, ref$A)))^0 *
                                                rep(diff(c(0, ref$A)), d$n), 2, cumsum)^2),
               tolerance = 1e-10)
})

test_that("maxiter = 1: one Newton-Raphson step from the start, halved by stepsize 0.5", {
  beta <- c(0.2, 0.1)
  ref <- breslow_reference(d$start, d$time, d$status, id, d$z, beta)
  for (s in c(1, 0.5)) {
    r <- fit_cox(betastart = beta, maxiter = 1L, stepsize = s)
    expect_equal(r$scoreout, ref$U, tolerance = 1e-8)
    expect_equal(r$thetaout, beta + s * drop(ref$Hinv %*% ref$U), tolerance = 1e-8)
  }
})

test_that("after convergence the counter jumps to maxiter - 2: one more pass", {
  out <- capture.output(r <- fit_cox(maxiter = 30L, trace = 1L))
  lines <- step_lines(out)
  expect_identical(lines[1], " Newton-Raphson steps, sumscore 0 0.000000 10.000000 ")
  it <- iteration_of(lines)
  m <- length(it)
  expect_identical(it[-m], seq_len(m - 1) - 1L)
  expect_identical(it[m], 29L)
  expect_lt(m, 15)
  expect_lt(as.numeric(strsplit(lines[m], " +")[[1]][6]), 1e-9)
})

test_that("the Levenberg-Marquardt phase: its step, and the switch to Newton-Raphson", {
  beta <- c(0.2, 0.1); lambda <- 0.5
  ref <- breslow_reference(d$start, d$time, d$status, id, d$z, beta)
  r <- fit_cox(betastart = beta, maxiter = 1L, lambda = lambda, stepsize = 0.5)
  II <- ref$I %*% ref$I + diag(lambda, 2)
  expect_equal(r$thetaout, beta + drop(solve(II) %*% ref$I %*% ref$U), tolerance = 1e-8)
  expect_equal(r$lambda, lambda)

  out <- capture.output(r <- fit_cox(maxiter = 40L, lambda = lambda, stepsize = 0.5,
                                     lambdanext = 0, trace = 1L))
  lines <- step_lines(out)
  damped <- grepl("^ Levenberg-Marquardt steps, sumscore, maxdelt ", lines)
  expect_true(damped[1] && !all(damped))
  expect_identical(damped, seq_along(damped) <= sum(damped))
  expect_equal(c(r$lambda, r$stepsize), c(0, 1))
  fit <- survival::coxph(survival::Surv(d$start, d$time, d$status) ~ d$z, ties = "breslow")
  expect_equal(r$thetaout, unname(coef(fit)), tolerance = 1e-7)

  r <- fit_cox(maxiter = 5L, lambda = lambda, stepsize = 0)
  expect_equal(c(r$lambda, r$stepsize), c(lambda, 0))
})

test_that("residflag, iidflag and nsim = 1 write only what they switch on", {
  sentinel <- list(resid = rep(7, length(ref_times) * d$n), simstat = c(7, 7),
                   iidest = rep(7, length(ref_times) * d$n))
  r <- fit_cox(fill = sentinel, resample = 1L, nsim = 1L)
  for (a in names(sentinel)) expect_identical(r[[a]], sentinel[[a]])
  expect_true(all(r$obsstat > 0))
  set.seed(4); before <- .Random.seed
  r <- fit_cox(resample = 1L, nsim = 1L, residflag = 1L)
  expect_identical(.Random.seed, before)
  # In the Cox reduction the hazard increments of a step sum to S0 dA = 1.
  resid <- surv_outputs(r)$resid[-1, ]
  expect_equal(rowSums(resid), numeric(nrow(resid)), tolerance = 1e-12)
  jumpers <- cbind(seq_len(nrow(resid)), match(sort(d$time[d$status == 1]), d$time))
  expect_equal(resid[jumpers], apply(resid, 1, max))
})

test_that("betafixed with genotype-only haplotype parameters: genotype influence alone", {
  plist <- list(c(0, 1, 2, 2), c(0, 0), c(1, 2, 0, 2), c(2, 0, 1, 0), c(1, 1), c(0, 2))
  n <- d$n
  pl <- rep(plist, length.out = n)
  gamma <- c(-0.2, 0.3)
  r <- surv_call(ref_times, xrec = matrix(1, n, 1), zrec = d$z, entry = d$start, exit = d$time,
                 id = id, status = d$status, pairs = unlist(pl), npairs = lengths(pl) / 2,
                 nhap = 3, px = 1, pz = 2, xdesign = quote(xdes(x, h)),
                 zdesign = quote(zdes(z, h)), env = cox_env, betastart = c(0.3, 0),
                 betafixed = 1L, freqfixed = 0L, genoonly = 1L, gamma = gamma, maxiter = 1L)
  geno <- function(deriv) call_entry("genoLogLikeHpCall", as.integer(unlist(pl)),
                                     as.integer(lengths(pl) / 2), 3L, as.integer(deriv),
                                     as.integer(n), as.double(gamma), double(n), double(1),
                                     double(2), double(2 * n), double(4))
  Hinv <- solve(-matrix(geno(3)[[11]], 2))
  g <- matrix(geno(2)[[10]], 2)
  o <- surv_outputs(r)
  expect_equal(o$Iinv, Hinv, tolerance = 1e-10)
  expect_equal(o$thetavar, Hinv %*% tcrossprod(g) %*% Hinv, tolerance = 1e-10)
  expect_equal(o$thetarobvar, o$thetavar, tolerance = 1e-10)
  expect_equal(r$gamma, gamma + drop(Hinv %*% geno(3)[[9]]), tolerance = 1e-10)
})

test_that("matched units: m listed pairs give m^2 combinations, two evaluations each", {
  calls <- 0
  env <- design_env(function(x, hd, hp) { calls <<- calls + 1; 1 },
                    function(z, hd, hp) { calls <<- calls + 1; z })
  plist <- list(c(0, 1, 1, 1), c(0, 0), c(1, 0, 0, 0, 1, 1))
  r <- surv_call(c(0, 1), xrec = matrix(1, 3, 1), zrec = matrix(c(0.2, -0.1, 0.4)),
                 entry = c(0, 0, 0), exit = c(1, 2, 2), id = 0:2, status = c(1L, 1L, 1L),
                 pairs = unlist(plist), npairs = lengths(plist) / 2, nhap = 2, px = 1, pz = 1,
                 xdesign = quote(xdes(x, hd, hp)), zdesign = quote(zdes(z, hd, hp)), env = env,
                 maxiter = 1L, name = "haplosurvmatch")
  expect_equal(calls, 2 * sum((lengths(plist) / 2)^2))
})

test_that("Ntimes = 1: only est(0, 0) is written", {
  # no pass, so the information is zero and its inversion reports it
  out <- capture.output(r <- surv_call(2.5, xrec = matrix(1, 2, 1), zrec = matrix(c(0, 1)), entry = c(0, 0),
                 exit = c(1, 2), id = 0:1, status = c(1L, 0L), pairs = c(0L, 1L, 0L, 1L),
                 npairs = c(1L, 1L), nhap = 2, px = 1, pz = 1, xdesign = quote(xdes(x, h)),
                 zdesign = quote(zdes(z, h)), env = cox_env, maxiter = 2L))
  expect_identical(r$est, c(2.5, 0))
  expect_length(grep("Error in invert", out), 2)
})

test_that("indices outside the arrays stop the call with a clear error", {
  expect_error(fit_cox(ids = replace(id, 3, d$n)), "'id' of record 3")
  expect_error(fit_cox(ids = replace(id, 1, -1L)), "'id' of record 1")
  expect_error(fit_cox(pairs = replace(rep(c(0L, 1L), d$n), 4, 2L)))
  expect_equal(live_blocks(), 0)
})

test_that("a design error mid-fit ends the call, leaking nothing, also when repeated", {
  env <- design_env(function(x, h) 1, function(z, h) {
    calls <<- calls + 1
    if (calls == 500) stop("design failed at call 500")
    z
  })
  # R's own heap is collected first, so that only storage outside it counts.
  rss <- function() {
    gc()
    as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
                   grep("^VmRSS", readLines("/proc/self/status"), value = TRUE)))
  }
  calls <- 0
  expect_error(fit_cox(env = env), "design failed at call 500")
  expect_equal(live_blocks(), 0)
  # A larger table, whose fit takes about 3 MB at set-up, fails 40 times:
  # a leak would grow the process by over 100 MB.
  big <- cox_fixture(n = 400, seed = 32)
  big_times <- c(0, sort(big$time[big$status == 1]))
  failing_fit <- function() {
    calls <<- 0
    try(surv_call(big_times, xrec = matrix(1, big$n, 1), zrec = big$z, entry = big$start,
                  exit = big$time, id = seq_len(big$n) - 1L, status = big$status,
                  pairs = rep(c(0L, 1L), big$n), npairs = rep(1L, big$n), nhap = 2, px = 1,
                  pz = 2, xdesign = quote(xdes(x, h)), zdesign = quote(zdes(z, h)), env = env,
                  iidflag = 1L), silent = TRUE)
    stopifnot(live_blocks() == 0)
  }
  for (k in 1:5) failing_fit()
  before <- rss()
  for (k in 1:40) failing_fit()
  expect_lt(rss() - before, 30000)  # kB
  expect_error(fit_cox(zdesign = quote(undefined_design(z, h))), "undefined_design")
  expect_equal(live_blocks(), 0)
})

test_that("an interrupt during a design evaluation ends the call, leaking nothing", {
  calls <- 0
  env <- design_env(function(x, h) 1, function(z, h) {
    calls <<- calls + 1
    if (calls == 500) {
      tools::pskill(Sys.getpid(), tools::SIGINT)
      Sys.sleep(1)
    }
    z
  })
  got <- tryCatch(fit_cox(env = env), interrupt = function(e) "interrupted")
  expect_identical(got, "interrupted")
  expect_equal(calls, 500)
  expect_equal(live_blocks(), 0)
})

test_that("trace blocks and step lines, unmatched and matched", {
  plist <- list(c(0, 1), c(1, 1), c(0, 0))
  run <- function(name, trace, freq = c(0.5, 0.5), freqfixed = 1L, lambda = 0) {
    xcall <- if (name == "haplosurvdes") quote(xdes(x, h)) else quote(xdes(x, hd, hp))
    zcall <- if (name == "haplosurvdes") quote(zdes(z, h)) else quote(zdes(z, hd, hp))
    env <- design_env(function(...) 1, function(z, ...) z)
    capture.output(surv_call(c(0, 1, 2), xrec = matrix(1, 3, 1), zrec = matrix(c(0.5, -1, 0.2)),
                             entry = c(0, 0, 0), exit = c(1, 2, 3), id = 0:2,
                             status = c(1L, 1L, 0L), pairs = unlist(plist),
                             npairs = c(1L, 1L, 1L), nhap = 2, px = 1, pz = 1, xdesign = xcall,
                             zdesign = zcall, env = env, freq = freq, freqfixed = freqfixed,
                             freqdesign = matrix(1), gamma = 0.1, maxiter = 2L, trace = trace,
                             lambda = lambda, stepsize = 0, name = name) -> r)
  }
  out <- run("haplosurvdes", 3L, freqfixed = 0L)
  heads <- c(" Relative risk parameters beta ", "haplo-parameters ", "haplo-frequencies ",
             "haplo-parameters ", "score geno ", "D2loglike geno  ",
             " Newton-Raphson steps, sumscore 0 0.000000 10.000000 ",
             "====================Iteration 0 ==================== ", "Estimate beta ",
             "Score D l", "Information D^2 l", "simple D2 l", "delta ")
  at <- match(heads[-4], out)
  expect_false(anyNA(at))
  expect_identical(at, sort(at))
  expect_identical(out[at[2] + 1], " 0.100000  ")
  expect_identical(out[at[3] + 1], sprintf(" %f  %f ", plogis(0.1), 1 - plogis(0.1)))
  expect_length(grep("^ Newton-Raphson steps, sumscore [01] ", run("haplosurvdes", 1L)), 2)
  expect_length(grep("^ Newton-Raphson step, sumscore [01] ", run("haplosurvmatch", 1L)), 2)
  expect_length(grep("^Levenberg-Marquardt step, sumscore, maxdelt [01] ",
                     run("haplosurvmatch", 1L, lambda = 1)), 2)
  expect_length(grep("^ it s i surv ph 0 1 0 ", run("haplosurvdes", 0L, freq = c(-0.5, 1.5))), 1)
})
