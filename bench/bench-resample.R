# The cost of the resampling tests against the cost of their draws, in the
# same run: hapsurv five times over (2,000 persons, unphased genotypes, the
# frequencies estimated jointly), hap_surv() with resample = 0 and with 500
# replicates, and rnorm() of the 500 x n normal draws the replicates use.
# Prints the seconds (medians of 3), the share the replicates add to the
# fit, and that share less the draws' own cost.
# Run from the package root after `make install`:
#   Rscript bench/bench-resample.R
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)
source("bench/bench-common.R")

data(hapsurv, package = "quorvane")
d <- do.call(rbind, lapply(1:5, function(k) transform(hapsurv, id = paste0(id, "-", k))))
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
n <- nrow(d)
median_time <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))
fit <- function(resample) function()
  hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T", resample = resample)
t0 <- median_time(fit(0))
t500 <- median_time(fit(500))
tdraw <- median_time(function() rnorm(500 * n))
cat(sprintf("n = %d persons, %d with several pairs, %s threads\n", n, sum(p$npairs > 1),
            format(getOption("quorvane.threads", "default"))))
cat(sprintf("fit %.3f s, with 500 replicates %.3f s, draws %.3f s\n", t0, t500, tdraw))
cat(sprintf("replicates add %.0f%% to the fit; beyond their draws %.0f%%; peak %.0f MB\n",
            100 * (t500 - t0) / t0, 100 * (t500 - t0 - tdraw) / t0, peak_mb()))
