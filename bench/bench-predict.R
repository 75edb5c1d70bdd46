# Predicted survival curves with pointwise bands against the fit itself, in
# the same run: hap_surv() at 1e4 persons with known pairs (one covariate,
# right-censored times with ties), then predict(type = "survival", se.fit =
# TRUE) for three doses, at every fit time and at 20 given times; and the
# same from survfit(fit, newdata).  Then the same predictions after a fit of
# unphased persons (hapsurv 25 times over, 10^4 persons, frequencies
# estimated jointly).  Prints the seconds, the ratio to the fit's own time
# (with resample = 0 and with the default 500 replicates), and the peak
# memory of the process after each stage.
# Run from the package root after `make install`:
#   Rscript bench/bench-predict.R
# QV_BENCH_N sets the number of persons (default 1e4).
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)
source("bench/bench-common.R")

n <- as.numeric(Sys.getenv("QV_BENCH_N", "1e4"))
x <- known_pairs_cohort(n)
pairs <- x$pairs
d <- x$data
cat(sprintf("n = %d, %d events at %d distinct times; peak so far %.0f MB\n", n, sum(d$status),
            length(unique(d$time[d$status == 1])), peak_mb()))

timed <- function(label, f) {
  s <- system.time(v <- f())[["elapsed"]]
  cat(sprintf("%-46s %7.2f s   peak %6.0f MB\n", label, s, peak_mb()))
  list(value = v, seconds = s)
}
fit <- timed("hap_surv (resample = 0)", function()
  hap_surv(Surv(time, status) ~ age, d, pairs, id = "id", haplotype = "B", resample = 0))
fit500 <- timed("hap_surv (resample = 500, the default)", function()
  hap_surv(Surv(time, status) ~ age, d, pairs, id = "id", haplotype = "B"))
nd <- data.frame(age = c(-1, 0, 1))
all_times <- timed("predict, 3 curves with bands, all fit times", function()
  predict(fit$value, nd, type = "survival", dose = 0:2, se.fit = TRUE))
some_times <- timed("predict, 3 curves with bands, 20 times", function()
  predict(fit$value, nd, type = "survival", dose = 0:2, se.fit = TRUE, times = seq(0.5, 10, 0.5)))
ratios <- c(all = all_times$seconds, given = some_times$seconds) / fit$seconds
sf <- if (exists("survfit.hap_surv", asNamespace("quorvane")))
  timed("survfit(fit, newdata), 3 curves", function()
    survfit(fit$value, newdata = nd, dose = 0:2))
cat(sprintf("\npredict / fit: all times %.2fx, 20 times %.2fx%s\n", ratios[1], ratios[2],
            if (is.null(sf)) "" else sprintf(", survfit %.2fx", sf$seconds / fit$seconds)))
cat(sprintf("predict / fit with 500 replicates: all times %.2fx, 20 times %.2fx\n\n",
            all_times$seconds / fit500$seconds, some_times$seconds / fit500$seconds))
fit_iid <- timed("hap_surv (resample = 0, iid = TRUE)", function()
  hap_surv(Surv(time, status) ~ age, d, pairs, id = "id", haplotype = "B", resample = 0,
           iid = TRUE))
kept <- timed("predict from it, 3 curves with bands, all fit times", function()
  predict(fit_iid$value, nd, type = "survival", dose = 0:2, se.fit = TRUE))
cat(sprintf("fit with iid = TRUE and predict: %.2fx the plain fit\n\n",
            (fit_iid$seconds + kept$seconds) / fit$seconds))

data(hapsurv, package = "quorvane")
u <- do.call(rbind, lapply(1:25, function(k) transform(hapsurv, id = paste0(id, "-", k))))
u$age <- u$age - 50
up <- hap_pairs(u[, grep("^snp", names(u))], id = u$id)
ufit <- timed("unphased 10^4: hap_surv (resample = 0)", function()
  hap_surv(Surv(time, status) ~ age, u, up, id = "id", haplotype = "G-T-A-T", resample = 0))
uall <- timed("unphased: predict, 3 curves with bands", function()
  predict(ufit$value, data.frame(age = 0), type = "survival", dose = 0:2, se.fit = TRUE))
cat(sprintf("unphased predict / fit: %.2fx\n", uall$seconds / ufit$seconds))
