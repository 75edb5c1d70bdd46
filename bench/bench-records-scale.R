# Record-table survival fits at scale, with ratios measured in this run
# (medians of 3):
#   1. one record per person, right-censored, known pairs: method "records"
#      against method "simple" on the same data;
#   2. (start, stop] data, 3 records per person with delayed entry, n = 1e4:
#      method "records" against coxph(ties = "breslow") on the same records,
#      and the cost of 500 resampling replicates;
#   4. as case 2 with 30% of the persons listing 2 to 4 pairs, against the
#      same fit with all pairs known, and its growth per doubling of n;
#   5. 500 replicates on px = pz = 2 with three pairs per person, n = 2000;
#   3. peak RSS of a fresh R process fitting case 2 at n = 1e4 (and 1e5 with
#      QV_BENCH_BIG=1).
# Run from the package root after `make install`:
#   Rscript bench/bench-records-scale.R
# Last run (shared machine, load about 1.5-2; medians of 3 unless said):
#   1. records / simple: n = 2000 0.02 s / 0.01 s (1.14), n = 4000 0.03 s /
#      0.02 s (1.18)
#   2. 23910 records, 6492 events, 1287 event times: records 0.11 s, coxph
#      0.265 s, ratio 0.4; 500 replicates (one run) 0.48 s, 344% more: most
#      of it is drawing the 5 million Gaussian multipliers (rnorm(5e6) alone
#      takes 0.22 s here), one per person and replicate as the tests require
#   4. ambiguous / known: n = 2500 0.80 / 0.09 s, n = 5000 1.82 / 0.17 s,
#      n = 10000 4.36 / 0.63 s; growth per doubling 2.27, 2.39
#   5. fit 4.02 s, with 500 replicates 5.27 s (31% more)
#   3. peak RSS 250 MB at n = 1e4 (data set-up 222 MB), 385 MB at n = 1e5
#      (data set-up 344 MB)
# (Before the variance stage and the resampling ran over the risk set: case 1
# ratio 73 and 97, case 2 7.27 s, ratio 25.2, 500 replicates 754% more.)
.libPaths(c(".lib", .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)  # bars would be printed into the figures

median_time <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))

known_pairs <- function(n) {
  hap <- c("A", "B", "C")
  pl <- lapply(seq_len(n), function(i) matrix(sample(hap, 2, TRUE, c(.5, .3, .2)), 1))
  names(pl) <- sprintf("p%05d", seq_len(n))
  p <- hap_pairs(pairs = pl, min_freq = 0)
  p$dose <- vapply(pl, function(m) sum(m == "B"), 0)[p$persons]
  p
}

one_record <- function(n) {
  set.seed(1)
  p <- known_pairs(n)
  dose <- p$dose
  age <- rnorm(n)
  t <- rexp(n, 0.1 * exp(0.4 * dose + 0.2 * age)); cens <- runif(n, 0, 15)
  list(p = p, d = data.frame(id = p$persons, age = age, time = ceiling(100 * pmin(t, cens)) / 100,
                             status = as.integer(t <= cens)))
}

three_records <- function(n) {
  set.seed(2)
  p <- known_pairs(n)
  dose <- p$dose
  entry <- runif(n, 0, 3)
  cuts <- entry + cbind(0, runif(n, 1, 3), runif(n, 3, 6), runif(n, 6, 12))
  tv <- matrix(rbinom(3 * n, 1, 0.5), n)
  rows <- lapply(1:3, function(j) data.frame(id = p$persons, start = cuts[, j],
                                             stop = cuts[, j + 1], tv = tv[, j]))
  d <- do.call(rbind, rows)
  rate <- 0.08 * exp(0.4 * dose[match(d$id, p$persons)] + 0.3 * d$tv)
  d$status <- as.integer(runif(nrow(d)) < 1 - exp(-rate * (d$stop - d$start)))
  # follow-up ends at the first event
  first <- ave(d$status * seq_len(nrow(d)), d$id, FUN = function(v) min(c(v[v > 0], Inf)))
  d <- d[seq_len(nrow(d)) <= first, ]
  d$start <- round(d$start, 2); d$stop <- round(d$stop, 2)
  d <- d[d$start < d$stop, ]
  d$dose <- dose[match(d$id, p$persons)]
  list(p = p, d = d)
}

cat("1. one record per person, right-censored: records vs simple\n")
for (n in c(2000, 4000)) {
  x <- one_record(n)
  f <- function(m) function() hap_surv(Surv(time, status) ~ age, x$d, x$p, id = "id",
                                       haplotype = "B", resample = 0, method = m)
  tr <- median_time(f("records")); ts <- median_time(f("simple"))
  cat(sprintf("   n = %5d: records %.2f s, simple %.2f s, ratio %.2f\n", n, tr, ts, tr / ts))
}

cat("2. (start, stop], 3 records per person, delayed entry, n = 1e4: records vs coxph\n")
x <- three_records(1e4)
cat(sprintf("   %d records, %d events, %d distinct event times\n", nrow(x$d), sum(x$d$status),
            length(unique(x$d$stop[x$d$status == 1]))))
tr <- median_time(function() hap_surv(Surv(start, stop, status) ~ tv, x$d, x$p, id = "id",
                                      haplotype = "B", freq = x$p$start_freq, resample = 0))
tc <- median_time(function() coxph(Surv(start, stop, status) ~ dose + tv + cluster(id), x$d,
                                   ties = "breslow"))
cat(sprintf("   records %.2f s, coxph %.3f s, ratio %.1f\n", tr, tc, tr / tc))
t500 <- system.time(hap_surv(Surv(start, stop, status) ~ tv, x$d, x$p, id = "id",
                             haplotype = "B", freq = x$p$start_freq, resample = 500))[["elapsed"]]
cat(sprintf("   with 500 replicates (one run) %.2f s (%.0f%% more)\n", t500, 100 * (t500 / tr - 1)))

# (start, stop] data as in case 2 where a share of the persons list 1 to 3
# more pairs (with distinct designs): x(h) = (1, dose of A) and z(h) = (dose
# of B, tv) when `wide`, else x(h) = 1 and z(h) = (dose of B, tv).
ambiguous_records <- function(n, share, extra = NULL, wide = FALSE) {
  x <- three_records(n)
  hap <- c("A", "B", "C")
  pl <- lapply(seq_len(n), function(i) {
    true <- x$p$haplotypes[x$p$pairs[i, ] + 1]
    k <- if (!is.null(extra)) extra else if (runif(1) < share) sample(1:3, 1) else 0
    rbind(true, matrix(sample(hap, 2 * k, TRUE, c(.5, .3, .2)), ncol = 2))
  })
  names(pl) <- x$p$persons
  p <- hap_pairs(pairs = pl, min_freq = 0)
  list(p = p, d = x$d, wide = wide)
}
fit_ambiguous <- function(x, resample = 0) {
  xd <- if (x$wide) function(x, h) c(1, sum(h == 0)) else NULL
  hap_surv(Surv(start, stop, status) ~ tv, x$d, x$p, id = "id", xdesign = xd,
           zdesign = function(x, h) c(sum(h == 1), x[["tv"]]), freq = x$p$start_freq,
           resample = resample, method = "records")
}

cat("4. as case 2 with 30% of persons ambiguous (2 to 4 pairs): against all pairs known\n")
amb <- NULL
for (n in c(2500, 5000, 10000)) {
  set.seed(3)
  xa <- ambiguous_records(n, 0.3); xk <- ambiguous_records(n, 0)
  amb <- rbind(amb, c(n = n, ambiguous = median_time(function() fit_ambiguous(xa)),
                      known = median_time(function() fit_ambiguous(xk))))
}
amb <- as.data.frame(amb)
amb$ratio <- amb$ambiguous / amb$known
amb$growth <- c(NA, exp(diff(log(amb$ambiguous)) / diff(log(amb$n)) * log(2)))
for (r in seq_len(nrow(amb)))
  with(amb[r, ], cat(sprintf("   n = %5d: ambiguous %.2f s, known %.2f s, ratio %.1f, growth per doubling %s\n",
                             n, ambiguous, known, ratio, if (is.na(growth)) "-" else sprintf("%.2f", growth))))

cat("5. 500 replicates on px = pz = 2, three pairs per person, n = 2000\n")
set.seed(4)
x3 <- ambiguous_records(2000, 1, extra = 2, wide = TRUE)
t0 <- median_time(function() fit_ambiguous(x3))
t5 <- median_time(function() fit_ambiguous(x3, 500))
cat(sprintf("   fit %.2f s, with 500 replicates %.2f s (%.0f%% more)\n", t0, t5, 100 * (t5 / t0 - 1)))

cat("3. peak RSS of a fresh R process fitting case 2\n")
rss <- function(n) {
  code <- sprintf(paste(
    ".libPaths(c('.lib', .libPaths())); suppressMessages({library(quorvane); library(survival)})",
    "options(quorvane.progress = FALSE)",
    "known_pairs <- %s; three_records <- %s",
    "x <- three_records(%d)",
    "before <- as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)))",
    "fit <- hap_surv(Surv(start, stop, status) ~ tv, x$d, x$p, id = 'id', haplotype = 'B', freq = x$p$start_freq, resample = 0)",
    "after <- as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)))",
    "cat(before, after)", sep = "\n"),
    paste(deparse(known_pairs), collapse = "\n"), paste(deparse(three_records), collapse = "\n"), n)
  f <- tempfile(fileext = ".R"); writeLines(code, f)
  as.numeric(strsplit(system2("Rscript", f, stdout = TRUE), " ")[[1]])
}
for (n in c(1e4, if (nzchar(Sys.getenv("QV_BENCH_BIG"))) 1e5)) {
  r <- rss(n)
  cat(sprintf("   n = %6d: peak RSS %.0f MB (data set-up %.0f MB)\n", n, r[2] / 1024, r[1] / 1024))
}
