# The engines on 1, 2, 4 and 8 threads, on data shaped like users': n
# persons (default 10^4) of unphased genotypes, each listing its own pair and,
# for 60% of them, one to three more compatible pairs, over H haplotypes
# (default 30) with the frequencies estimated jointly; a survival fit without
# and with 500 replicates, and a competing-risks fit with its 500 replicates.
# Each fit runs in a fresh R process (callr), which reports its time and peak
# memory (VmHWM); coxph and cmprsk::crr on the true pairs' dose, timed in the
# same run, give the ratios a user would look at.  Prints the speed-up and
# the parallel efficiency (speed-up / threads) per fit, and the machine's load.
# Run from the package root after `make install`:
#   R_LIBS=/work/peer-lib Rscript bench/bench-threads.R
# QV_BENCH_N, QV_BENCH_HAPLOTYPES and QV_BENCH_THREADS="1 2 4 8" change the
# sizes and the thread counts.
# Last run (15-core machine shared with other jobs, load 3.6 before and 5.8
# after; n = 10^4, 30 haplotypes; coxph 0.043 s, cmprsk::crr 79.6 s),
# seconds (speed-up, efficiency):
#   threads  surv           surv, 500 replicates  cif, 500 replicates
#   1        20.1           33.9                  4.98
#   2        11.5 (1.74)    18.2 (1.86)           3.10 (1.60)
#   4        11.8 (1.70)    15.9 (2.13)           2.59 (1.92)
#   8        10.3 (1.94)    14.3 (2.36)           2.13 (2.34)
#   peak MB  276            312                   309 (the same on every count)
# Ratios to the peers on the true dose: surv 466x coxph on one thread, 240x on
# eight; cif 0.06x cmprsk::crr on one thread, 0.03x on eight.  The fits'
# serial parts (the R front end, each event time's inversion and the adding
# of the blocks' sums, the variance stage) and the wait of one parallel loop
# per event time on a loaded machine bound the speed-up; the same script
# half an hour earlier (load 3.4 to 8.5) gave 1.25, 1.71, 2.04 for surv.
lib <- file.path(getwd(), ".lib")
n <- as.numeric(Sys.getenv("QV_BENCH_N", "1e4"))
H <- as.integer(Sys.getenv("QV_BENCH_HAPLOTYPES", "30"))
threads <- as.integer(strsplit(Sys.getenv("QV_BENCH_THREADS", "1 2 4 8"), " ")[[1]])

# The cohort, made the same way in every process.
cohort <- function(n, H) {
  set.seed(1)
  f <- runif(H, 0.5, 1.5)
  f <- f / sum(f)
  labels <- sprintf("h%02d", seq_len(H))
  true <- matrix(sample(H, 2 * n, TRUE, f), n)
  extra <- ifelse(runif(n) < 0.6, sample(1:3, n, TRUE), 0)
  pairs <- lapply(seq_len(n), function(i)
    matrix(labels[c(true[i, ], sample(H, 2 * extra[i], TRUE, f))], ncol = 2, byrow = TRUE))
  age <- rnorm(n)
  dose <- rowSums(true == 1)
  event <- rexp(n, 0.1 * exp(0.4 * dose + 0.3 * age))
  cens <- rexp(n, 0.1)
  cause <- ifelse(event <= cens, sample(1:2, n, TRUE, c(0.6, 0.4)), 0L)
  list(data = data.frame(id = seq_len(n), time = ceiling(pmin(event, cens) * 1000) / 1000, status =
                           as.integer(event <= cens), cause = cause, age = age, dose = dose),
       pairs = pairs, first = labels[1])
}

# One fit in a fresh process on k threads: seconds and peak MB.
run_fit <- function(what, k) {
  callr::r(function(lib, what, k, n, H, cohort) {
    .libPaths(c(lib, .libPaths()))
    suppressMessages({library(quorvane); library(survival)})
    options(quorvane.progress = FALSE, quorvane.threads = k)
    co <- cohort(n, H)
    p <- hap_pairs(pairs = co$pairs, min_freq = 0)
    fr <- if (what == "cif") hap_freq(p) else NULL
    set.seed(2)
    t <- system.time(switch(what,
      surv = hap_surv(Surv(time, status) ~ age, co$data, p, id = "id", haplotype = co$first,
                      resample = 0),
      surv_resampled = hap_surv(Surv(time, status) ~ age, co$data, p, id = "id",
                                haplotype = co$first, resample = 500),
      cif = hap_cif(cbind(time, cause) ~ age, co$data, p, id = "id", freq = fr,
                    xdesign = function(x, h) c(1, sum(h == 0)), resample = 500)))[["elapsed"]]
    hwm <- grep("^VmHWM", readLines("/proc/self/status"), value = TRUE)
    c(seconds = t, peak_mb = as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", hwm)) / 1024)
  }, list(lib, what, k, n, H, cohort))
}

# The peers on the true dose, in this process.
co <- cohort(n, H)
suppressMessages(library(survival))
peer <- c(
  coxph = median(replicate(3, system.time(
    coxph(Surv(time, status) ~ dose + age, co$data, ties = "breslow"))[["elapsed"]])),
  crr = if (requireNamespace("cmprsk", quietly = TRUE))
    system.time(cmprsk::crr(co$data$time, co$data$cause, cbind(co$data$dose, co$data$age),
                            failcode = 1, cencode = 0))[["elapsed"]] else NA)

cat(sprintf("n = %g persons, %d haplotypes; load before: %s\n", n, H,
            paste(readLines("/proc/loadavg"), collapse = " ")))
cat(sprintf("peers on the true dose: coxph %.3f s, cmprsk::crr %.3f s\n", peer[["coxph"]],
            peer[["crr"]]))
for (what in c("surv", "surv_resampled", "cif")) {
  res <- t(vapply(threads, function(k) run_fit(what, k), c(seconds = 0, peak_mb = 0)))
  base <- res[threads == 1, "seconds"]
  versus <- if (what == "cif") peer[["crr"]] else peer[["coxph"]]
  cat(sprintf("\n%s (ratio to %s on the same data):\n", what,
              if (what == "cif") "cmprsk::crr" else "coxph"))
  cat(sprintf("  %7s %9s %8s %10s %9s %8s\n", "threads", "seconds", "ratio", "speed-up",
              "effic.", "peak MB"))
  for (r in seq_along(threads))
    cat(sprintf("  %7d %9.2f %8.2f %10.2f %9.2f %8.0f\n", threads[r], res[r, "seconds"],
                res[r, "seconds"] / versus, base / res[r, "seconds"],
                base / res[r, "seconds"] / threads[r], res[r, "peak_mb"]))
}
cat(sprintf("\nload after: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
