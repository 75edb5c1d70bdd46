# Times haplosurvdes at growing sizes: persons, listed pairs per person and
# jump times, each varied alone from a base case; prints the seconds, the
# host design evaluations, and the growth of the time against the previous
# size.  Run from the package root after `make install`:
#   Rscript bench/bench-survival.R
.libPaths(c(".lib", .libPaths()))
library(quorvane)
call_entry <- quorvane:::call_entry
source("tests/testthat/helper-quorvane.R")
source("tests/testthat/helper-survival.R")

dose <- function(h, k) sum(h == k)

# n persons with m listed pairs each; about `jumps` events (the rest censored).
simulate <- function(n, m, jumps, seed = 1) {
  set.seed(seed)
  f <- c(0.3, 0.3, 0.4)
  true <- matrix(sample(0:2, 2 * n, TRUE, f), 2)
  pairs <- unlist(lapply(seq_len(n), function(i) {
    others <- matrix(sample(0:2, 2 * (m - 1), TRUE, f), 2)
    c(true[, i], others)
  }))
  xcov <- rnorm(n)
  rate <- (1 + colSums(true == 0)) * exp(0.4 * xcov)
  t <- rexp(n, rate)
  status <- integer(n)
  status[order(t)[seq_len(min(jumps, n))]] <- 1L
  time <- ifelse(status == 1, t, max(t) + runif(n))
  list(n = n, pairs = as.integer(pairs), npairs = rep(as.integer(m), n), xcov = xcov,
       time = time, status = status, freq = f)
}

time_fit <- function(s, maxiter = 2L) {
  calls <- 0
  env <- design_env(function(x, h) { calls <<- calls + 1; c(1, dose(h, 0)) },
                    function(z, h) { calls <<- calls + 1; c(z, dose(h, 1)) })
  times <- c(0, sort(s$time[s$status == 1]))
  secs <- system.time(capture.output(
    fit <- surv_call(times, xrec = matrix(1, s$n, 1), zrec = matrix(s$xcov), entry = rep(0, s$n),
              exit = s$time, id = seq_len(s$n) - 1L, status = s$status, pairs = s$pairs,
              npairs = s$npairs, nhap = 3, px = 2, pz = 2, xdesign = quote(xdes(x, h)),
              zdesign = quote(zdes(z, h)), env = env, freq = s$freq, maxiter = maxiter,
              iidflag = 1L, resample = 1L, nsim = 50L)))[["elapsed"]]
  c(seconds = secs, evaluations = calls)
}

report <- function(label, sizes, make) {
  cat(sprintf("\n%s (maxiter = 2, nsim = 50)\n", label))
  cat(sprintf("%10s %10s %14s %10s %12s\n", "size", "seconds", "evaluations", "growth",
              "us/eval"))
  prev <- NA
  for (k in sizes) {
    r <- time_fit(make(k))
    cat(sprintf("%10d %10.2f %14.0f %10s %12.2f\n", k, r[["seconds"]], r[["evaluations"]],
                if (is.na(prev)) "" else sprintf("x%.2f", r[["seconds"]] / prev),
                1e6 * r[["seconds"]] / r[["evaluations"]]))
    prev <- r[["seconds"]]
  }
}

report("persons (2 pairs, 100 jump times)", c(250, 500, 1000, 2000),
       function(n) simulate(n, 2, 100))
report("pairs per person (500 persons, 100 jump times)", c(1, 2, 4, 8),
       function(m) simulate(500, m, 100))
report("jump times (500 persons, 2 pairs)", c(50, 100, 200, 400),
       function(j) simulate(500, 2, j))
