# The matched fits of `hlamatch` with every haplotype frequency estimated
# jointly with the regression (freq = NULL, one parameter per haplotype):
# hap_surv(matched = TRUE) and hap_cif(matched = TRUE) on the 931 couples
# typed at all five loci.  To double the haplotypes at fixed persons and
# pairs, the couples are dealt into 1, 2 or 4 groups and each group's
# alleles renamed (a suffix), so the groups share no haplotype.  Prints the
# seconds of each fit, the peak memory (VmHWM) of a fresh R process per
# size, the growth of the time per doubling of the haplotypes, and the
# ratios to coxph and cmprsk::crr on the simulated true mismatch (the
# peers a user would pick with the pairs known), timed in the same process.
# Run from the package root after `make install`:
#   R_LIBS=/work/peer-lib Rscript bench/bench-hla-joint.R
# QV_BENCH_GROUPS="1 2" sets the numbers of groups; QV_BENCH_LIB another
# installation of the package to time.
# Last two runs (shared machine, 15 cores busy with other work, up to 8
# threads), seconds and peak MB; "before": the build that repeats every
# iteration after a step that left theta unchanged (QV_BENCH_LIB), run just
# before "after" in the same job:
#   groups haplotypes  hap_surv before  after       hap_cif after  peak after
#   1      432         7.05 / 8.96      2.79 / 3.39  2.31 / 2.72    318
#   2      611         17.0 / 14.8      21.0 / 15.1  4.51 / 4.17    354
#   4      821         30.2 / 28.9      5.65 / 9.90  6.19 / 9.89    404
# hap_surv / coxph 349-2624, hap_cif / crr 23-111 after.  At 1 and 4
# groups the information is refused at every iteration (reciprocal
# condition 4.1e-8 at 432 haplotypes; the rarest frequencies' information
# is tiny beside the others'), no step is ever taken, and the fit now goes
# from its second pass straight to its last, with the same outputs, count
# and report as the 30 passes gave.  At 2 groups the inversion is accepted
# and the fit moves for all 30 iterations without converging (absolute score
# sum 0.19), so nothing is skipped: its 15-21 s are the cost of 30 real
# iterations, and the growth per doubling printed below compares fits that
# do different work (before: 5.8 and 3.8, 2.7 and 4.8).  With rare = 0.01 (18 parameters)
# the fit converges in 9 iterations, 1 s.
# A later run, after the survival and competing-risks engines kept each
# person's frequency parts by its own haplotypes and the variance stage ran
# on threads (one run, 8 threads): hap_surv 1.72 / 10.07 / 5.92 s, hap_cif
# 2.00 / 4.55 / 7.83 s at 432 / 611 / 821 haplotypes, peak 312-403 MB;
# hap_surv / coxph 246-1679, hap_cif / crr 23-88.  The same three kinds of
# work as above, so growth per doubling is still not read from these fits:
# bench-joint-scaling.R measures it on fits that converge.
# The latest run (one run, 8 threads), after the frequency fit's variances
# came from a threaded Cholesky factor: hap_surv 1.41 / 3.65 / 2.13 s,
# hap_cif 1.90 / 2.31 / 2.62 s at 432 / 611 / 821 haplotypes, peak 309-398 MB;
# hap_surv / coxph 352-911, hap_cif / crr 25-53.
lib <- Sys.getenv("QV_BENCH_LIB", file.path(getwd(), ".lib"))

worker <- function(groups, lib) {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages({library(quorvane); library(survival)})
  source("bench/bench-common.R", local = TRUE)
  data(hlamatch)
  loci <- c("A", "B", "C", "DRB1", "DQB1")
  cols <- paste0(rep(loci, each = 2), c(".1", ".2"))
  typed <- hlamatch[stats::complete.cases(hlamatch[, cols]), ]
  typed$age <- typed$age - 48
  group <- seq_len(nrow(typed)) %% groups
  for (col in cols) typed[[col]] <- ifelse(group == 0, typed[[col]], paste0(typed[[col]], "g", group))
  set.seed(1)
  pt <- hap_pairs(typed[, cols], id = typed$couple)
  mis <- hap_mismatch(pt)
  set.seed(2)
  surv <- system.time(fm <- suppressWarnings(hap_surv(
    Surv(time, gvhd) ~ age + female_to_male, typed, pt, id = "couple", matched = TRUE,
    zdesign = function(x, hd, hp) c(mis(x, hd, hp), age = x[["age"]],
                                    female_to_male = x[["female_to_male"]]))))[["elapsed"]]
  cif <- system.time(cm <- suppressWarnings(hap_cif(
    cbind(time, cause) ~ age, typed, pt, id = "couple", cause = 1, matched = TRUE,
    xdesign = function(x, hd, hp) c(baseline = 1, mis(x, hd, hp)))))[["elapsed"]]
  true_mis <- with(typed, as.numeric(
    pmin(donor.hap1, donor.hap2) != pmin(patient.hap1, patient.hap2) |
    pmax(donor.hap1, donor.hap2) != pmax(patient.hap1, patient.hap2)))
  cox <- median(replicate(5, system.time(
    coxph(Surv(time, gvhd) ~ true_mis + age + female_to_male, typed))[["elapsed"]]))
  crr <- median(replicate(5, system.time(
    cmprsk::crr(typed$time, typed$cause, cbind(true_mis, typed$age), failcode = 1))[["elapsed"]]))
  dput(list(groups = groups, couples = nrow(typed), nhap = length(pt$haplotypes),
            pairs = sum(pt$npairs), np = length(fm$theta), surv = surv, cif = cif,
            surv_over_coxph = surv / cox, cif_over_crr = cif / crr, peak_mb = peak_mb()))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--worker") {
  worker(as.integer(args[2]), args[3])
  quit(save = "no")
}

groups <- as.numeric(strsplit(Sys.getenv("QV_BENCH_GROUPS", "1 2 4"), " ")[[1]])
run <- function(g) {
  out <- system2("Rscript", c("bench/bench-hla-joint.R", "--worker", g, lib), stdout = TRUE)
  as.data.frame(eval(parse(text = paste(out, collapse = "\n"))))
}
r <- do.call(rbind, lapply(groups, run))
per_doubling <- function(t) c(NA, exp(diff(log(t)) / diff(log(r$nhap)) * log(2)))
r$surv_growth <- per_doubling(r$surv)
r$cif_growth <- per_doubling(r$cif)
cat("\nhlamatch, matched fits with joint frequencies (seconds; growth per doubling of the haplotypes)\n")
print(r, row.names = FALSE, digits = 3)
