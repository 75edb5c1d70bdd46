# The cost of the resampling tests against the cost of their draws, in the
# same run: hapsurv five times over (2,000 persons, unphased genotypes, the
# frequencies estimated jointly), hap_surv() with resample = 0 and with 500
# replicates, and rnorm() of the 500 x n normal draws the replicates use,
# timed one after the other five times over (medians), on 1 and 4 threads,
# by the simple method (the default here) and by the record-table method.
# Prints the seconds, the share the replicates add to the fit, and that share
# less the draws' own cost ("beyond draws"; the goal is at most 30%).
# Run from the package root after `make install`:
#   Rscript bench/bench-resample.R
#
# A run (15 shared cores, other jobs running):
#   n = 2000 persons, 1565 with several pairs
#   threads  method      fit s   500 reps s  draws s     adds  beyond draws
#   1        simple      0.127        0.199    0.048      57%           19%
#   1        records     0.205        0.297    0.047      45%           22%
#   4        simple      0.111        0.124    0.031      12%          -16%
#   4        records     0.153        0.252    0.046      65%           35%
#   peak 236 MB
# The shares move by 10-20 points from run to run on a shared machine: in three
# runs beyond draws was -16% to 19% (simple) and 6% to 35% (records) on 1 and
# 4 threads, against 26% to 35% and 37% to 54% for the code before these
# products were formed eight replicates at a time (two runs, same session).
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)
source("bench/bench-common.R")

data(hapsurv, package = "quorvane")
d <- do.call(rbind, lapply(1:5, function(k) transform(hapsurv, id = paste0(id, "-", k))))
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
n <- nrow(d)
fit <- function(resample, method)
  hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T", resample = resample,
           method = method)
elapsed <- function(expr) system.time(expr)[["elapsed"]]
cat(sprintf("n = %d persons, %d with several pairs\n", n, sum(p$npairs > 1)))
cat(sprintf("%-8s %-8s %8s %12s %8s %8s %13s\n", "threads", "method", "fit s", "500 reps s",
            "draws s", "adds", "beyond draws"))
for (threads in c(1L, 4L)) for (method in c("simple", "records")) {
  options(quorvane.threads = threads)
  fit(500, method)
  times <- replicate(5, c(elapsed(fit(0, method)), elapsed(fit(500, method)),
                          elapsed(rnorm(500 * n))))
  med <- apply(times, 1, median)
  cat(sprintf("%-8d %-8s %8.3f %12.3f %8.3f %7.0f%% %12.0f%%\n", threads, method, med[1], med[2],
              med[3], 100 * (med[2] - med[1]) / med[1], 100 * (med[2] - med[1] - med[3]) / med[1]))
}
cat(sprintf("peak %.0f MB\n", peak_mb()))
