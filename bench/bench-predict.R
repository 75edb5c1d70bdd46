# Predicted survival curves with pointwise bands against the fit itself, in
# the same run: hap_surv() at 1e4 persons with known pairs (one covariate,
# right-censored times with ties), then predict(type = "survival", se.fit =
# TRUE) for three doses, at every fit time and at 20 given times; and the
# same from survfit(fit, newdata).  The same for the record-table method on
# the cohort cut into 3 records per person (bench-predict-records.R), with
# the peak memory of a fresh process doing only that at n and 2n, and,
# last, the route it replaces (a refit with iid = TRUE).  Then the same
# predictions after a fit of unphased persons (hapsurv 25 times over, 10^4
# persons, frequencies estimated jointly), by both methods, and hap_cif()
# on the cohort with two causes, predict() at every grid time and at 20
# times, with the size of its influence array.  Prints the
# seconds, the ratio to the fit's own time (with resample = 0 and with the
# default 500 replicates), and the peak memory of the process after each
# stage.
# Run from the package root after `make install`:
#   Rscript bench/bench-predict.R
# QV_BENCH_N sets the number of persons (default 1e4).
# Last run (n = 1e4, 15 shared cores, load about 4):
#   simple: fit 0.057 s; predict all times 0.16x, 20 times 0.05x, survfit
#     0.19x the fit (0.04x and 0.01x a fit with 500 replicates)
#   records (30000 records, 5529 events): fit 0.103 s; predict all times
#     0.03x, 20 times 0.03x, survfit 0.33x the fit; a fresh process peaks at
#     258 MB (set-up 226) at n = 1e4 and 274 MB (set-up 240) at n = 2e4: the
#     fit and predictions add 32 and 34 MB; through a refit with iid = TRUE
#     1.85 s, 18x the fit (618x the kept sums), peak 688 MB
#   unphased: simple fit 0.169 s, predict 0.01x; records fit 0.441 s,
#     predict 0.01x
#   cif (a later run, n = 1e4 / 2e4): fit 1.81 / 3.82 s; predict all grid
#     times 0.06x / 0.05x, 20 times 0.01x / 0.01x the fit; 100 grid times,
#     influence array 8 / 15 MB
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)
source("bench/bench-common.R")
source("bench/bench-predict-records.R")

n <- as.numeric(Sys.getenv("QV_BENCH_N", "1e4"))
x <- known_pairs_cohort(n)
pairs <- x$pairs
d <- x$data
cat(sprintf("n = %d, %d events at %d distinct times; peak so far %.0f MB\n", n, sum(d$status),
            length(unique(d$time[d$status == 1])), peak_mb()))

timed <- function(label, f) {
  s <- system.time(v <- f())[["elapsed"]]
  cat(sprintf("%-56s %7.3f s   peak %6.0f MB\n", label, s, peak_mb()))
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
rd <- records_of(d)
cat(sprintf("record table: %d records of %d persons, %d events\n", nrow(rd),
            length(unique(rd$id)), sum(rd$status)))
rfit <- timed("records: hap_surv (resample = 0)", function() rfit_with(rd, pairs, "B"))
rall <- timed("records: predict, 3 curves with bands, all fit times", function()
  predict(rfit$value, rnd, type = "survival", dose = 0:2, se.fit = TRUE))
rsome <- timed("records: predict, 3 curves with bands, 20 times", function()
  predict(rfit$value, rnd, type = "survival", dose = 0:2, se.fit = TRUE, times = seq(0.5, 10, 0.5)))
rsf <- timed("records: survfit(fit, newdata), 3 curves", function()
  survfit(rfit$value, newdata = rnd, dose = 0:2))
cat(sprintf("records predict / fit: all times %.2fx, 20 times %.2fx, survfit %.2fx\n\n",
            rall$seconds / rfit$seconds, rsome$seconds / rfit$seconds, rsf$seconds / rfit$seconds))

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

ur <- records_of(transform(u, time = time + 1e-3))
urfit <- timed("unphased records: hap_surv (resample = 0)", function()
  rfit_with(ur, up, "G-T-A-T"))
urall <- timed("unphased records: predict, 3 curves with bands", function()
  predict(urfit$value, rnd, type = "survival", dose = 0:2, se.fit = TRUE))
cat(sprintf("unphased records predict / fit: %.2fx\n\n", urall$seconds / urfit$seconds))

# Competing risks on the same cohort (events split into two causes): the
# default grid keeps at most max(100, 1e6 / n) times, so the per-cluster
# influence array the bands contract grows linearly in n.
set.seed(3)
d$cause <- ifelse(d$status == 1, sample(1:2, n, TRUE, c(0.6, 0.4)), 0)
cfit <- timed("hap_cif (resample = 0)", function()
  hap_cif(cbind(time, cause) ~ age, d, pairs, id = "id", cause = 1, haplotype = "B",
          resample = 0))
call <- timed("cif: predict, 3 curves with bands, all grid times", function()
  predict(cfit$value, data.frame(age = 0), dose = 0:2))
csome <- timed("cif: predict, 3 curves with bands, 20 times", function()
  suppressMessages(predict(cfit$value, data.frame(age = 0), dose = 0:2, times = seq(0.5, 10, 0.5))))
cat(sprintf("cif predict / fit: all times %.2fx, 20 times %.2fx; %d grid times, influence array %.0f MB\n\n",
            call$seconds / cfit$seconds, csome$seconds / cfit$seconds, length(cfit$value$times),
            as.numeric(object.size(cfit$value$iid)) / 2^20))

# Memory of the record-table route alone: a fresh R process builds the record
# table of n and 2n persons, fits and predicts the three curves with bands;
# its peak after the set-up and after the predictions.
record_route_peak <- function(n) callr::r(function(root, n) {
  setwd(root)
  .libPaths(c(file.path(root, ".lib"), .libPaths()))
  suppressMessages({library(quorvane); library(survival)})
  options(quorvane.progress = FALSE)
  source("bench/bench-common.R")
  source("bench/bench-predict-records.R")
  x <- known_pairs_cohort(n)
  rd <- records_of(x$data)
  setup <- peak_mb()
  fit <- rfit_with(rd, x$pairs, "B")
  predict(fit, rnd, type = "survival", dose = 0:2, se.fit = TRUE)
  c(setup = setup, predicted = peak_mb())
}, list(root = getwd(), n = n))
peaks <- sapply(c(n, 2 * n), record_route_peak)
cat(sprintf("records in a fresh process: n = %d peak %.0f MB (set-up %.0f), n = %d peak %.0f MB (set-up %.0f): fit and predictions add %.0f and %.0f MB\n\n",
            n, peaks[2, 1], peaks[1, 1], 2 * n, peaks[2, 2], peaks[1, 2],
            peaks[2, 1] - peaks[1, 1], peaks[2, 2] - peaks[1, 2]))

# What record-table fits did before they kept the band sums: a refit with
# iid = TRUE (n x T influence array), as for a fit saved without them; last,
# as its memory raises the peak of the process.
old_route <- rfit$value
old_route$bands <- NULL
rold <- timed("records: predict through a refit with iid = TRUE", function()
  predict(old_route, rnd, type = "survival", dose = 0:2, se.fit = TRUE))
cat(sprintf("records predict / fit through the refit: %.2fx (kept sums %.1fx faster)\n",
            rold$seconds / rfit$seconds, rold$seconds / rall$seconds))
