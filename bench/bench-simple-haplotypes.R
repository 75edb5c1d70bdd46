# The simple survival entry with the haplotype frequencies estimated jointly,
# for many haplotypes: n = 2000 persons, 50, 100 and 200 haplotypes with one
# frequency parameter each (freqdesign the identity), half of the persons
# listing one or two pairs besides their own.  Prints the time of a fit
# (medians of 3), its iterations, the peak memory (VmHWM) of a fresh R
# process per size and the growth per doubling of the haplotypes.
# Run from the package root after `make install`:
#   Rscript bench/bench-simple-haplotypes.R
# QV_BENCH_HAPLOTYPES="50 100" sets the numbers of haplotypes.
# Last run (shared machine, medians of 3), seconds and peak MB:
#   haplotypes  np    before             after
#   50          51    3.68 (118 MB)      1.20 (77 MB)
#   100         101   16.1 (247 MB)      2.00 (87 MB)
#   200         201   100  (749 MB)      6.22 (110 MB)
# "before": the engine that kept an np x np matrix per event time and did
# np^2 work per person and event time (200 haplotypes from an earlier run of
# this script on the same machine).  Beta and all outputs agree.  Of the 6 s
# at 200 haplotypes, 38% is the genotype likelihood's second derivatives
# (K x K per person), 27% the per-event-time information (np^2 px).
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))

worker <- function(nhap, n) {
  suppressPackageStartupMessages(library(quorvane))
  call_entry <- quorvane:::call_entry
  source("tests/testthat/helper-quorvane.R", local = TRUE)
  source("tests/testthat/helper-simple.R", local = TRUE)
  source("bench/bench-common.R", local = TRUE)
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zdose <- function(x, z, h) c(sum(h == 0), z[1])
  set.seed(nhap)
  f <- runif(nhap, 0.5, 1.5)
  f <- f / sum(f)
  z <- cbind(rnorm(n))
  true <- matrix(sample(0:(nhap - 1), 2 * n, TRUE, f), n)
  extra <- ifelse(runif(n) < 0.5, sample(1:2, n, TRUE), 0)
  d <- listed_pairs_cohort(true, extra, f, z)
  K <- nhap - 1
  u <- log(f[-nhap] / f[nhap])
  fit <- function() {
    steps <- capture.output(out <- simple_fit(d$times, 0L, x = d$z, z = d$z, pairs = d$pairs,
      npairs = d$npairs, nhap = nhap, px = 1, pz = 2, env = env,
      xdesign = quote(xone(x, z, h)), zdesign = quote(zdose(x, z, h)), freq = f,
      freqfixed = 0L, freqdesign = diag(K), gamma = u, logodds = u, maxiter = 30L,
      ties = 1L, exit = d$time, status = d$status, trace = 1L))
    list(out = out, iterations = length(grep("steps", steps)))
  }
  gc()
  res <- NULL
  secs <- median(replicate(3, system.time(res <<- fit())[["elapsed"]]))
  dput(list(nhap = nhap, n = n, np = 2 + K, times = length(d$times) - 1,
            iterations = res$iterations, fit = secs, peak_mb = peak_mb(),
            beta1 = res$out$thetaout[1]))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--worker") {
  worker(as.integer(args[2]), as.integer(args[3]))
  quit(save = "no")
}

haps <- as.numeric(strsplit(Sys.getenv("QV_BENCH_HAPLOTYPES", "50 100 200"), " ")[[1]])
run <- function(nhap, n) {
  out <- system2("Rscript", c("bench/bench-simple-haplotypes.R", "--worker", nhap, n),
                 stdout = TRUE)
  as.data.frame(eval(parse(text = paste(out, collapse = "\n"))))
}
r <- do.call(rbind, lapply(haps, run, n = 2000))
r$growth_per_doubling <- c(NA, exp(diff(log(r$fit)) / diff(log(r$nhap)) * log(2)))
cat("\nFrequencies estimated with the fit, n = 2000 (seconds, medians of 3)\n")
print(r, row.names = FALSE, digits = 4)
