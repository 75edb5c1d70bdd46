# The simple survival entries at cohort scale, against coxph(ties = "breslow")
# measured in the same run (medians of 3), with the growth of the cost per
# doubling of n and the peak memory (VmHWM) of a fresh R process per size.
# Run from the package root after `make install`:
#   Rscript bench/bench-simple-scale.R
# Each measurement runs in its own Rscript (the script calls itself with
# --worker), so the peak memory belongs to that size alone.
# Last run (shared machine, medians of 3): pairs known 1.7x coxph at 1e4,
# 2.2x at 1e5 (growth 2.26 per doubling, peak 379 MB); 30% ambiguous 133x
# the known-pairs fit at 1e4 (growth 3.1, 4.7); matched growth 2.9, 3.8.
# 500 replicates (workers run on their own afterwards) add 48% with px = pz
# = 2 and three pairs per person (2.30 s -> 3.40 s; 165% before the
# replicate-major products and one-sweep blocks), 608% to the 0.012 s
# known-pairs fit of 2000 persons and 362% at 1e5 persons, where R's 5e7
# normal draws alone take about 2.2 s beside a 0.76 s fit.
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))

worker <- function(case, n) {
  suppressPackageStartupMessages({library(quorvane); library(survival)})
  call_entry <- quorvane:::call_entry
  source("tests/testthat/helper-quorvane.R", local = TRUE)
  source("tests/testthat/helper-simple.R", local = TRUE)
  source("bench/bench-common.R", local = TRUE)
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zall <- function(x, z, h) z
  env$zdose <- function(x, z, h) c(sum(h == 0), z[1])
  env$xdose <- function(x, z, h) c(1, sum(h == 0))
  env$zdose2 <- function(x, z, h) c(sum(h == 1), z[1])
  env$xone_m <- function(x, z, hd, hp) 1
  env$zmis_m <- function(x, z, hd, hp) c(any(sort(hd) != sort(hp)), sum(hp == 0), z[1])
  set.seed(n)
  f <- c(0.35, 0.25, 0.2, 0.2)
  z <- cbind(rnorm(n), rbinom(n, 1, 0.5))
  true <- matrix(sample(0:3, 2 * n, TRUE, f), n)
  # listed pairs: the true one first; ambiguous persons get 1 to 3 more
  extra <- switch(case, known = rep(0, n),
                  ambiguous = ifelse(runif(n) < 0.3, sample(1:3, n, TRUE), 0),
                  three = rep(2, n), matched = ifelse(runif(n) < 0.5, 1, 0), resample = rep(0, n))
  d <- listed_pairs_cohort(true, extra, f, z)
  time <- d$time; status <- d$status; z <- d$z
  designs <- switch(case,
    known = list(quote(xone(x, z, h)), quote(zall(x, z, h)), 1, 2),
    resample = list(quote(xone(x, z, h)), quote(zall(x, z, h)), 1, 2),
    ambiguous = list(quote(xone(x, z, h)), quote(zdose(x, z, h)), 1, 2),
    three = list(quote(xdose(x, z, h)), quote(zdose2(x, z, h)), 2, 2),
    matched = list(quote(xone_m(x, z, hd, hp)), quote(zmis_m(x, z, hd, hp)), 1, 3))
  fit <- function(nsim = 1L)
    simple_fit(d$times, 0L, x = z, z = z, pairs = d$pairs, npairs = d$npairs, nhap = 4,
               px = designs[[3]], pz = designs[[4]], env = env, xdesign = designs[[1]],
               zdesign = designs[[2]], freq = f, maxiter = 30L, ties = 1L, exit = time,
               status = status, resample = as.integer(nsim > 1), nsim = nsim,
               entry = if (case == "matched") "simplehaplosurvmatch" else "simplehaplosurvdes")
  med <- function(run) median(replicate(3, system.time(run())[["elapsed"]]))
  out <- list(case = case, n = n, events = sum(status), times = length(d$times) - 1)
  gc()
  out$peak_before_mb <- peak_mb()
  out$fit <- med(function() capture.output(invisible(fit())))
  out$peak_mb <- peak_mb()
  if (case %in% c("known", "ambiguous"))
    out$coxph <- med(function() coxph(Surv(time, status) ~ z, ties = "breslow"))
  if (case %in% c("resample", "three")) out$fit500 <- med(function() capture.output(invisible(fit(501L))))
  dput(out)
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--worker") {
  worker(args[2], as.integer(args[3]))
  quit(save = "no")
}

run <- function(case, n) {
  out <- system2("Rscript", c("bench/bench-simple-scale.R", "--worker", case, n), stdout = TRUE)
  as.data.frame(eval(parse(text = paste(out, collapse = "\n"))))
}
growth <- function(t, n) c(NA, exp(diff(log(t)) / diff(log(n)) * log(2)))
show <- function(title, d) {
  cat("\n", title, "\n", sep = "")
  print(d, row.names = FALSE, digits = 3)
}

known <- do.call(rbind, lapply(c(1e4, 1e5), function(n) run("known", n)))
known$ratio_coxph <- known$fit / known$coxph
known$growth_per_doubling <- growth(known$fit, known$n)
show("Pairs known, right-censored, x(h) = 1, two covariates (seconds, medians of 3)", known)

amb_n <- c(2500, 5000, 10000)
amb <- do.call(rbind, lapply(amb_n, function(n) run("ambiguous", n)))
ref <- do.call(rbind, lapply(amb_n, function(n) run("known", n)))
amb$known_fit <- ref$fit
amb$ratio_known <- amb$fit / ref$fit
amb$ratio_coxph <- amb$fit / amb$coxph
amb$growth_per_doubling <- growth(amb$fit, amb$n)
show("30% of persons ambiguous (2 to 4 pairs that the design tells apart)", amb)

rs <- rbind(run("resample", 2000), run("three", 2000), run("resample", 1e5))
rs$overhead_500 <- rs$fit500 / rs$fit - 1
show("500 resampling replicates: overhead on the fit (px = pz = 2, three pairs per person in 'three')", rs)

mt <- do.call(rbind, lapply(c(1000, 2000, 4000), function(n) run("matched", n)))
mt$growth_per_doubling <- growth(mt$fit, mt$n)
show("Matched couples, half of them with two pairs (four donor/patient rows)", mt)
