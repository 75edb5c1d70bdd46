# The cost of hap_cif()'s grid at cohort scale, measured in the same run
# (medians of 3): the default grid (every event time of the cause, thinned
# to max(100, 1e6 / n) above that) against the former default (at most 50
# event times from the one by which a tenth of the events have occurred),
# both with the default 500 replicates; every event time (times = "events")
# against the former default without replicates; the intercept-only fit
# against cmprsk::cuminc and the proportional fit with constant effects
# against cmprsk::crr (given the true dose, which crr needs); and predict()
# with bands at every grid time against the fit's own time, with the most
# memory R held during predict().
# Persons: 4 haplotypes, 40% of them listing a second pair besides the true
# one; cause 1 with hazard 0.1 (1 + 0.5 dose), cause 2 with 0.1, uniform
# censoring on [0, 15].
# Run from the package root after `make install`:
#   R_LIBS=/work/peer-lib Rscript bench/bench-cif-grid.R
# QV_BENCH_SIZES="1e4 2e4" sets the sizes; QV_BENCH_CRR_MAX (default 1e4) is
# the largest n given to crr, whose time grows with the square of n, and
# QV_BENCH_EVENTS_MAX (default 1e4) the largest fitted on every event time
# (at 2e4 persons that fit holds about 11 GB: its influence terms alone are
# 8000 times x 3 x 2e4 doubles, in R and in the library).
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages(library(quorvane))
options(quorvane.progress = FALSE)
has_cmprsk <- requireNamespace("cmprsk", quietly = TRUE)
sizes <- as.numeric(strsplit(Sys.getenv("QV_BENCH_SIZES", "1e4"), " ")[[1]])
crr_max <- as.numeric(Sys.getenv("QV_BENCH_CRR_MAX", "1e4"))
events_max <- as.numeric(Sys.getenv("QV_BENCH_EVENTS_MAX", "1e4"))

median_time <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))

cohort <- function(n) {
  set.seed(1)
  hap <- c("A", "B", "C", "D")
  f <- c(0.4, 0.3, 0.2, 0.1)
  h <- matrix(sample(hap, 2 * n, TRUE, f), n)
  ids <- sprintf("p%06d", seq_len(n))
  lists <- lapply(seq_len(n), function(i) {
    p <- h[i, , drop = FALSE]
    if (runif(1) < 0.4) p <- rbind(p, sample(hap, 2, TRUE, f))
    p
  })
  names(lists) <- ids
  dose <- rowSums(h == "B")
  t1 <- rexp(n, 0.1 * (1 + 0.5 * dose)); t2 <- rexp(n, 0.1); cens <- runif(n, 0, 15)
  time <- pmin(t1, t2, cens)
  cause <- ifelse(cens <= pmin(t1, t2), 0, ifelse(t1 < t2, 1, 2))
  list(pairs = hap_pairs(pairs = lists, min_freq = 0),
       data = data.frame(id = ids, age = rnorm(n), dose = dose, time = time, cause = cause))
}

# The former default grid.
former_grid <- function(time, cause) {
  all_ev <- sort(time[cause == 1])
  ev <- unique(all_ev)
  grid <- ev[ev >= all_ev[ceiling(0.1 * length(all_ev))]]
  if (length(grid) > 50) grid <- grid[unique(round(seq(1, length(grid), length.out = 50)))]
  grid
}

for (n in sizes) {
  x <- cohort(n)
  d <- x$data
  fr <- hap_freq(x$pairs)
  risk <- hap_additive(x$pairs, "B")
  xd <- function(x, h) c(baseline = 1, risk(x, h), age = x[["age"]])
  fit <- function(times = NULL, resample = 500, ...)
    hap_cif(cbind(time, cause) ~ age, d, x$pairs, id = "id", xdesign = xd, freq = fr,
            times = times, resample = resample, ...)
  old <- former_grid(d$time, d$cause)
  invisible(fit(old, 0))  # warm-up
  n_ev <- length(unique(d$time[d$cause == 1]))
  cat(sprintf("n = %d persons, %d distinct event times of cause 1\n", n, n_ev))
  t_old <- median_time(function() fit(old))
  t_new <- median_time(function() fit())
  g_new <- length(fit(resample = 0)$times)
  cat(sprintf("  default grid (%d times) %.2f s, former default (%d times) %.2f s: ratio %.2f\n",
              g_new, t_new, length(old), t_old, t_new / t_old))
  if (n <= events_max) {
    t_old0 <- median_time(function() fit(old, 0))
    t_all0 <- system.time(fit("events", 0))[["elapsed"]]
    cat(sprintf("  without replicates: every event time (%d) %.2f s (one run), former default %.2f s: ratio %.2f\n",
                n_ev, t_all0, t_old0, t_all0 / t_old0))
  }
  if (has_cmprsk) {
    t_aj <- median_time(function() hap_cif(cbind(time, cause) ~ 1, d, x$pairs, id = "id",
                                           freq = fr, resample = 0))
    t_ci <- median_time(function() cmprsk::cuminc(d$time, d$cause, cencode = 0))
    cat(sprintf("  intercept only, default grid: %.2f s, cmprsk::cuminc %.3f s: ratio %.1f\n",
                t_aj, t_ci, t_aj / t_ci))
  }
  if (has_cmprsk && n <= crr_max) {
    t_pr <- median_time(function() hap_cif(cbind(time, cause) ~ age, d, x$pairs, id = "id",
                                           haplotype = "B", link = "proportional", freq = fr,
                                           resample = 0))
    t_crr <- median_time(function() cmprsk::crr(d$time, d$cause, cbind(d$dose, d$age),
                                                failcode = 1, cencode = 0))
    cat(sprintf("  proportional, constant effects, default grid: %.2f s, cmprsk::crr %.2f s: ratio %.2f\n",
                t_pr, t_crr, t_pr / t_crr))
  }
  f <- fit(resample = 0)
  t_fit <- median_time(function() fit(resample = 0))
  nd <- data.frame(age = c(-1, 0, 1))
  t_predict <- median_time(function() predict(f, nd, dose = 0:2, haplotype = "B"))
  before <- gc(reset = TRUE)[2, 2]
  invisible(predict(f, nd, dose = 0:2, haplotype = "B"))
  held <- gc()[2, 6] - before
  cat(sprintf("  predict with bands, 3 curves at %d grid times: %.3f s, the fit %.2f s: ratio %.3f; at most %.0f MB more held by R during one predict (the fit's influence terms: %.0f MB)\n",
              length(f$times), t_predict, t_fit, t_predict / t_fit, held,
              8 * length(f$iid) / 2^20))
}
