# The whole hap_surv() call at cohort scale, front end included, against
# coxph(ties = "breslow") on the same data, measured in the same run (medians
# of 3): pairs known (one genotype-compatible pair per person, a heterozygous
# one listed in both orders), one covariate, right-censored times with ties;
# method "simple" and method "records".  Prints the ratios to coxph and the
# growth of the cost per doubling of n.
# Run from the package root after `make install`:
#   Rscript bench/bench-frontend-scale.R
# QV_BENCH_SIZES="1e4 2e4" sets the sizes; QV_BENCH_RECORDS_MAX (default
# 1e5) is the largest n fitted by method "records".
# Last run of the simple method (shared machine, load about 1.4; medians
# of 3; QV_BENCH_RECORDS_MAX=0), seconds (ratio to coxph, growth per
# doubling):
#   n      coxph  simple
#   1e4    0.051  0.042 (0.8)
#   2e4    0.066  0.098 (1.5, 2.33)
#   5e4    0.151  0.186 (1.2, 1.62)
#   1e5    0.321  0.457 (1.4, 2.46)
# The same run of the script on the code before the convergence bound per
# person gave 0.910 s at 1e5 (2.35x coxph, growth 2.94): there the absolute
# score sum stalled near 3e-9 from rounding, above the fixed bound 1e-9, and
# all 30 iterations ran; now the bound is 1e-13 per person beyond 1e4
# persons and the fit stops after 6.
# Last run of the records method (load about 1.5-2), seconds (ratio, growth):
#   1e4 0.051 (1.7), 2e4 0.137 (1.9, 2.69), 5e4 0.496 (3.3, 2.65),
#   1e5 0.558 (1.4, 1.12)
# (the records entry before its variance stage ran over the risk set and
# persons listing (a, b) and (b, a) joined the one-pair persons: 5.89 s at
# 1e4 and 13.4 s at 2e4, 184x and 226x coxph.)
# After the front end's checks stopped sorting and building index tables
# when nothing is wrong (QV_BENCH_SIZES=1e5, load about 7, one run each):
#   simple 0.316 s (1.12x coxph 0.282), records 0.402 s (1.43x); the code
#   before, run right after: simple 0.368 s (1.48x coxph 0.248), records
#   0.511 s (2.06x).
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)  # bars would be printed into the figures
source("bench/bench-common.R")

sizes <- as.numeric(strsplit(Sys.getenv("QV_BENCH_SIZES", "1e4 2e4 5e4 1e5"), " ")[[1]])
records_max <- as.numeric(Sys.getenv("QV_BENCH_RECORDS_MAX", "1e5"))

median_time <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))

growth <- function(t, n) c(NA, exp(diff(log(t)) / diff(log(n)) * log(2)))

rows <- list()
for (n in sizes) {
  x <- known_pairs_cohort(n)
  fit <- function(method) function()
    hap_surv(Surv(time, status) ~ age, x$data, x$pairs, id = "id", haplotype = "B",
             resample = 0, method = method)
  tc <- median_time(function() coxph(Surv(time, status) ~ dose + age, x$data, ties = "breslow"))
  ts <- median_time(fit("simple"))
  tr <- if (n <= records_max) median_time(fit("records")) else NA
  d <- x$data
  rows[[length(rows) + 1]] <- data.frame(
    n = n, events = sum(d$status), times = length(unique(d$time[d$status == 1])),
    coxph = tc, simple = ts, records = tr)
  cat(sprintf("n = %6d: coxph %.3f s, simple %.3f s, records %s\n", n, tc, ts,
              if (is.na(tr)) "not run" else sprintf("%.3f s", tr)))
}
r <- do.call(rbind, rows)
r$simple_vs_coxph <- r$simple / r$coxph
r$records_vs_coxph <- r$records / r$coxph
r$growth_simple <- growth(r$simple, r$n)
r$growth_records <- growth(r$records, r$n)
r$growth_coxph <- growth(r$coxph, r$n)
cat("\nfull hap_surv() against coxph(ties = \"breslow\"), medians of 3;",
    "growth = cost factor per doubling of n\n")
print(format(r, digits = 3), row.names = FALSE)
cat(sprintf("peak memory of the run %.0f MB\n", peak_mb()))
