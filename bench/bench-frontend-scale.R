# The whole hap_surv() call at cohort scale, front end included, against
# coxph(ties = "breslow") on the same data, measured in the same run: pairs
# known (one genotype-compatible pair per person, a heterozygous one listed
# in both orders), one covariate, right-censored times with ties; method
# "simple" and method "records", and (where records are fitted) the
# records method with four strata against coxph(... + strata()) on a
# centre drawn at random.  Each round times simple, coxph, records, coxph
# with strata and records with strata one after the other; the figures are medians over the rounds (5 by
# default, after one warm-up call of each), with the ratios to coxph and the
# growth of the cost per doubling of n.
# Run from the package root after `make install`:
#   Rscript bench/bench-frontend-scale.R
# QV_BENCH_SIZES="1e4 1e5" sets the sizes (default 1e5); QV_BENCH_ROUNDS the
# rounds; QV_BENCH_RECORDS_MAX (default 1e5) is the largest n fitted by
# method "records"; QV_BENCH_LIB another library holding the package (an
# install of other code, to compare in the same sitting).
# Last run (shared machine, load 5-7; the code before the front end's
# allocations and sorts were cut, installed apart and run just before each
# run of this code, twice), seconds (ratio to coxph, range over the rounds):
#   before: coxph 0.347, simple 0.471 (1.36x), records 0.692 (1.99x)
#   after:  coxph 0.395, simple 0.324 (0.82x), records 0.596 (1.51x)
#   before: coxph 0.414, simple 0.580 (1.40x), records 0.727 (1.76x)
#   after:  coxph 0.462, simple 0.336 (0.73x, 0.71-0.96),
#           records 0.622 (1.35x, 1.34-1.42); peak memory 374 MB
# Strata (4 centres, n = 1e5; the code before a plain record's zero design
# entries were skipped in the risk-set sums, installed apart, run just
# before each run of this code, twice), seconds (ratio to coxph with strata,
# range over the rounds):
#   before: coxph 0.459, records 1.259 (2.74x, 2.26-3.69)
#   after:  coxph 0.515, records 0.959 (1.86x, 1.80-3.10)
#   before: coxph 0.428, records 1.166 (2.72x, 2.54-3.32)
#   after:  coxph 0.499, records 1.077 (2.16x, 2.07-2.74); peak memory 375 MB
# Left in the stratified call: reading a record's designs from the
# column-major table (one cache line per column), the risk-set lists'
# scattered reads, and the composed step maps acting on the dense x x'.
# What is left of the records method is its entry (about 0.3 of its 0.4 s
# when timed alone); the front end takes about 0.13 s for the simple method
# and 0.07 s for the records method.
.libPaths(c(Sys.getenv("QV_BENCH_LIB", file.path(getwd(), ".lib")), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)  # bars would be printed into the figures
source("bench/bench-common.R")

sizes <- as.numeric(strsplit(Sys.getenv("QV_BENCH_SIZES", "1e5"), " ")[[1]])
rounds <- as.integer(Sys.getenv("QV_BENCH_ROUNDS", "5"))
records_max <- as.numeric(Sys.getenv("QV_BENCH_RECORDS_MAX", "1e5"))

elapsed <- function(f) system.time(f())[["elapsed"]]
growth <- function(t, n) c(NA, exp(diff(log(t)) / diff(log(n)) * log(2)))

rows <- list()
for (n in sizes) {
  x <- known_pairs_cohort(n)
  set.seed(2)
  x$data$centre <- factor(sample(sprintf("c%d", 1:4), n, TRUE))
  fit <- function(method, formula = Surv(time, status) ~ age) function()
    hap_surv(formula, x$data, x$pairs, id = "id", haplotype = "B",
             resample = 0, method = method)
  calls <- list(simple = fit("simple"),
                coxph = function() coxph(Surv(time, status) ~ dose + age, x$data, ties = "breslow"))
  if (n <= records_max) {
    calls$records <- fit("records")
    calls$coxph_strata <- function()
      coxph(Surv(time, status) ~ dose + age + strata(centre), x$data, ties = "breslow")
    calls$records_strata <- fit("records", Surv(time, status) ~ age + strata(centre))
  }
  for (f in calls) f()
  times <- t(replicate(rounds, vapply(calls, elapsed, 0)))
  med <- apply(times, 2L, stats::median)
  vs <- function(m, peer = "coxph") if (m %in% names(med)) med[[m]] / med[[peer]] else NA
  spread <- function(m, peer = "coxph") if (m %in% names(med)) {
    r <- times[, m] / times[, peer]
    sprintf("%.2f-%.2f", min(r), max(r))
  } else "not run"
  d <- x$data
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, events = sum(d$status), times = length(unique(d$time[d$status == 1])),
    coxph = med[["coxph"]], simple = med[["simple"]],
    records = if ("records" %in% names(med)) med[["records"]] else NA,
    simple_vs_coxph = vs("simple"), records_vs_coxph = vs("records"),
    simple_rounds = spread("simple"), records_rounds = spread("records"),
    coxph_strata = if ("coxph_strata" %in% names(med)) med[["coxph_strata"]] else NA,
    records_strata = if ("records_strata" %in% names(med)) med[["records_strata"]] else NA,
    strata_vs_coxph_strata = vs("records_strata", "coxph_strata"),
    strata_rounds = spread("records_strata", "coxph_strata"))
  cat(sprintf("n = %6d: coxph %.3f s, simple %.3f s (%.2fx), records %s\n", n, med[["coxph"]],
              med[["simple"]], vs("simple"),
              if (is.na(vs("records"))) "not run" else sprintf("%.3f s (%.2fx)", med[["records"]], vs("records"))))
  if (!is.na(vs("records_strata", "coxph_strata")))
    cat(sprintf("            4 strata: coxph %.3f s, records %.3f s (%.2fx)\n", med[["coxph_strata"]],
                med[["records_strata"]], vs("records_strata", "coxph_strata")))
}
r <- do.call(rbind, rows)
if (nrow(r) > 1L) {
  r$growth_simple <- growth(r$simple, r$n)
  r$growth_records <- growth(r$records, r$n)
  r$growth_coxph <- growth(r$coxph, r$n)
}
cat(sprintf("\nfull hap_surv() against coxph(ties = \"breslow\"), medians of %d alternating rounds;", rounds),
    "*_rounds = range of the per-round ratios", if (nrow(r) > 1L) "; growth = cost factor per doubling of n", "\n")
print(format(r, digits = 3), row.names = FALSE)
cat(sprintf("peak memory of the run %.0f MB\n", peak_mb()))
