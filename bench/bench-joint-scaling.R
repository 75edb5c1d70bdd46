# Growth of a matched fit with every haplotype frequency estimated jointly
# (freq = NULL) as the haplotypes double, on fits that do the same work.
# Simulated donor/patient couples matched on the genotype at two loci of 10
# alleles (all 100 haplotypes occur, frequencies Gamma(4) drawn); the donor
# carries the patient's pair or its other phase, by the frequencies, and a
# haplotype mismatch raises the hazard (coefficient 1, age 0.3).  85% of the
# couples are homozygous at a locus, so their pair is known.  The couples
# are dealt into 1, 2, 4, 8 groups whose alleles are renamed: the haplotypes
# double at fixed couples, pairs and events, and every fit converges.
# Prints the seconds of hap_surv(matched = TRUE) and hap_cif(matched = TRUE)
# (the event as cause 1), the growth per doubling of the haplotypes, the peak
# memory (VmHWM) of a fresh R process per size and the ratios to coxph and
# cmprsk::crr on the true mismatch, timed in the same process.
# Run from the package root after `make install`:
#   R_LIBS=/work/peer-lib Rscript bench/bench-joint-scaling.R
# QV_BENCH_COUPLES (3000), QV_BENCH_GROUPS ("1 2 4 8"), QV_BENCH_THREADS (8)
# set the sizes and the threads; QV_BENCH_LIB another installation to time.
# Last runs (8 threads, on a shared machine whose timings vary by a third
# from run to run), seconds: the build before hap_freq's variances came from
# a threaded Cholesky factor (QV_BENCH_LIB, one run) and after (three runs,
# the first at all four sizes; medians):
#   haplotypes          100    200    397    785   ratio from size to size
#   hap_surv before    4.33   4.54   9.31  12.54   1.05 2.05 1.35
#   hap_surv after     2.43   4.33   6.91  12.61   1.78 1.60 1.82
#   hap_cif before     1.64   1.16   2.29   6.49   0.71 1.97 2.83
#   hap_cif after      0.69   0.95   1.65   2.83   1.38 1.73 1.72
# (hap_surv's code was the same in both builds.)  Ratio 397 -> 785 in the
# three runs after: hap_surv 2.08, 1.64, 1.82; hap_cif 2.19, 1.54, 1.61.
# hap_surv / coxph 303-1190, hap_cif / crr 0.65-2.8; peak 301-579 MB.
# What still grows faster than the haplotypes: in hap_surv the information's
# rank-px terms (np^2 per grid time, added in batches), the Newton step's LU
# (np^3, threaded) and the variance stage's np x np sums over persons; in
# hap_freq the Cholesky factor and products (np^3 and persons x np^2,
# threaded) and R's garbage collections of its np x np and persons x np
# matrices.
lib <- Sys.getenv("QV_BENCH_LIB", file.path(getwd(), ".lib"))

matched_couples <- function(n, groups, alleles = 10, share_ambiguous = 0.15) {
  set.seed(1)
  pool <- as.matrix(expand.grid(L1 = seq_len(alleles), L2 = seq_len(alleles)))
  f <- stats::rgamma(nrow(pool), 4)
  f <- f / sum(f)
  hp <- matrix(sample.int(nrow(pool), 2 * n, TRUE, f), n, 2)
  known <- stats::runif(n) >= share_ambiguous
  for (i in which(known))
    while (all(pool[hp[i, 1], ] != pool[hp[i, 2], ])) hp[i, 2] <- sample.int(nrow(pool), 1, TRUE, f)
  key <- function(l1, l2) (l2 - 1) * alleles + l1
  other_phase <- function(h) {
    x <- pool[h[1], ]; y <- pool[h[2], ]
    if (any(x == y)) return(h)
    alt <- c(key(x[1], y[2]), key(y[1], x[2]))
    if (stats::runif(1) < prod(f[alt]) / (prod(f[alt]) + prod(f[h]))) alt else h
  }
  hd <- t(apply(hp, 1, other_phase))
  mismatch <- as.integer(pmin(hd[, 1], hd[, 2]) != pmin(hp[, 1], hp[, 2]) |
                         pmax(hd[, 1], hd[, 2]) != pmax(hp[, 1], hp[, 2]))
  age <- stats::rnorm(n)
  event <- stats::rexp(n, 0.01 * exp(mismatch + 0.3 * age))
  cens <- stats::runif(n, 20, 200)
  d <- data.frame(couple = sprintf("C%05d", seq_len(n)), age = age, time = pmin(event, cens),
                  gvhd = as.integer(event <= cens), mismatch = mismatch)
  group <- (seq_len(n) - 1) %% groups
  for (l in 1:2) {
    a1 <- paste0("L", l, "*", pool[hp[, 1], l], "g", group)
    a2 <- paste0("L", l, "*", pool[hp[, 2], l], "g", group)
    d[[paste0("L", l, ".1")]] <- pmin(a1, a2)
    d[[paste0("L", l, ".2")]] <- pmax(a1, a2)
  }
  d
}

worker <- function(couples, groups, threads, lib) {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages({library(quorvane); library(survival)})
  source("bench/bench-common.R", local = TRUE)
  options(quorvane.threads = threads)
  d <- matched_couples(couples, groups)
  pt <- hap_pairs(d[, c("L1.1", "L1.2", "L2.1", "L2.2")], id = d$couple)
  mis <- hap_mismatch(pt)
  surv <- system.time(fm <- hap_surv(
    Surv(time, gvhd) ~ age, d, pt, id = "couple", matched = TRUE, resample = 0,
    zdesign = function(x, hd, hp) c(mis(x, hd, hp), age = x[["age"]])))[["elapsed"]]
  d$cause <- d$gvhd
  cif <- system.time(cm <- hap_cif(
    cbind(time, cause) ~ age, d, pt, id = "couple", cause = 1, matched = TRUE, resample = 0,
    xdesign = function(x, hd, hp) c(baseline = 1, mis(x, hd, hp))))[["elapsed"]]
  cox <- median(replicate(5, system.time(coxph(Surv(time, gvhd) ~ mismatch + age, d))[["elapsed"]]))
  crr <- median(replicate(5, system.time(
    cmprsk::crr(d$time, d$cause, cbind(d$mismatch, d$age), failcode = 1))[["elapsed"]]))
  dput(list(groups = groups, couples = couples, events = sum(d$gvhd), nhap = length(pt$haplotypes),
            np = length(fm$theta), converged = fm$converged, mismatch = unname(fm$theta[1]),
            surv = surv, surv_over_coxph = surv / cox, cif_converged = cm$converged, cif = cif,
            cif_over_crr = cif / crr, peak_mb = peak_mb()))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--worker") {
  worker(as.integer(args[2]), as.integer(args[3]), as.integer(args[4]), args[5])
  quit(save = "no")
}

couples <- as.integer(Sys.getenv("QV_BENCH_COUPLES", "3000"))
threads <- as.integer(Sys.getenv("QV_BENCH_THREADS", "8"))
groups <- as.integer(strsplit(Sys.getenv("QV_BENCH_GROUPS", "1 2 4 8"), " ")[[1]])
run <- function(g) {
  out <- system2("Rscript", c("bench/bench-joint-scaling.R", "--worker", couples, g, threads, lib),
                 stdout = TRUE)
  as.data.frame(eval(parse(text = paste(out, collapse = "\n"))))
}
r <- do.call(rbind, lapply(groups, run))
per_doubling <- function(t) c(NA, exp(diff(log(t)) / diff(log(r$nhap)) * log(2)))
r$surv_growth <- per_doubling(r$surv)
r$cif_growth <- per_doubling(r$cif)
cat(sprintf("\nmatched couples, every frequency estimated jointly, %d threads (seconds; growth per doubling of the haplotypes)\n", threads))
print(r, row.names = FALSE, digits = 3)
