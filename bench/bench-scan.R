# hap_scan() at work, in one run:
#  1. a PLINK set of 10^4 persons and 10^5 SNPs: the scan reads only the loci
#     of the windows in flight; peak memory while reading 1,000 windows, and
#     the size the whole genotype table would have;
#  2. a panel of 18 loci (16 windows of 3) at 2,000 persons with 1, 2 and 4
#     workers of future::plan(multisession): speed-up and parallel efficiency
#     against one worker;
#  3. windows of 3 SNPs at 10^4 persons, against coxph on the true haplotype
#     dose (the fit a user with known pairs would run).
# Run from the package root after `make install`:  Rscript bench/bench-scan.R
#
# A run on the shared 15-core machine (load average 5-7 from other jobs):
#   2. workers  seconds  speed-up  efficiency
#            1     2.63      1.00        1.00
#            2     1.68      1.57        0.79
#            4     0.96      2.75        0.69
#   3. a window 0.32 s (coxph on the true dose 0.044 s: ratio 7.2); a scan of
#      one window, with the checks made once per scan, 0.62 s (ratio 14);
#      peak memory 546 MB.
# Each window's score test is one fit in which every person carries its
# prior-weighted mean doses; before, one iteration of the full model with its
# variance stage took 5.9-13.6 s a window.
.libPaths(c(".lib", .libPaths()))
suppressPackageStartupMessages({
  library(quorvane)
  library(survival)
})
source("bench/bench-common.R")
# workers are fresh R sessions: they find the package where this session
# does, and run their fits on one thread each (the single worker too)
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep), OMP_THREAD_LIMIT = "1")
options(quorvane.threads = 1L)

# Persons carrying two of `nfounder` haplotypes of L biallelic SNPs; hazard
# raised by the copies of founder 1.
simulate_panel <- function(n, L, nfounder = 10) {
  H <- matrix(sample(0:1, nfounder * L, TRUE), nfounder)
  f <- prop.table(rexp(nfounder))
  h1 <- sample(nfounder, n, TRUE, f)
  h2 <- sample(nfounder, n, TRUE, f)
  alleles <- c("A", "G")
  geno <- do.call(cbind, lapply(seq_len(L), function(l)
    data.frame(alleles[H[h1, l] + 1], alleles[H[h2, l] + 1])))
  names(geno) <- paste0("snp", rep(seq_len(L), each = 2), c(".1", ".2"))
  d <- data.frame(id = sprintf("P%05d", seq_len(n)), age = rnorm(n))
  d$dose <- (h1 == 1) + (h2 == 1)
  d$time <- rexp(n, 0.1 * exp(0.3 * d$dose + 0.2 * d$age))
  d$status <- rbinom(n, 1, 0.7)
  list(geno = geno, data = d)
}

set.seed(1)
# 1. a PLINK set read window by window
dir <- tempfile("plink")
dir.create(dir)
prefix <- file.path(dir, "chr1")
n <- 1e4; p <- 1e5
bytes <- ceiling(n / 4)
con <- file(paste0(prefix, ".bed"), "wb")
writeBin(as.raw(c(0x6c, 0x1b, 0x01)), con)
for (chunk in split(seq_len(p), ceiling(seq_len(p) / 1e3))) {
  # two bits a person: 00, 10, 11 (no missing calls)
  codes <- matrix(sample(c(0L, 2L, 3L), 4 * bytes * length(chunk), TRUE), 4)
  writeBin(as.raw(colSums(codes * c(1L, 4L, 16L, 64L))), con)
}
close(con)
writeLines(sprintf("1\trs%d\t0\t%d\tA\tG", seq_len(p), 1000 * seq_len(p)), paste0(prefix, ".bim"))
writeLines(sprintf("F\tP%05d\t0\t0\t0\t-9", seq_len(n)), paste0(prefix, ".fam"))
# the peak so far (VmHWM) restarts from the present size
writeLines("5", "/proc/self/clear_refs")
before <- peak_mb()
set <- read_plink(prefix)
read_time <- system.time(for (s in seq(1, 3000, by = 3))
  invisible(quorvane:::genotype_columns(set, s:(s + 2))))[["elapsed"]]
cat(sprintf("1. PLINK set of %d persons x %d SNPs (.bed %.0f MB): 1,000 windows of 3 SNPs read in %.2f s; peak memory of the process %.0f MB before, %.0f MB after; the whole table as allele columns would take %.1f GB\n",
            n, p, file.size(paste0(prefix, ".bed")) / 2^20, read_time, before, peak_mb(),
            2 * n * p * 8 / 2^30))
unlink(dir, recursive = TRUE)

# 2. workers
sim <- simulate_panel(2000, 18)
scan <- function() hap_scan(sim$geno, window = 3, Surv(time, status) ~ age, sim$data, id = "id")
timings <- c()
for (workers in c(1, 2, 4)) {
  future::plan(future::multisession, workers = workers)
  invisible(scan())                                   # warm-up: start the workers
  timings[as.character(workers)] <- system.time(result <- scan())[["elapsed"]]
}
future::plan(future::sequential)
cat(sprintf("\n2. %d persons, %d loci, %d windows of 3, one thread per window\n", nrow(sim$data),
            ncol(sim$geno) / 2, nrow(result)))
cat(sprintf("%8s %10s %9s %11s\n", "workers", "seconds", "speed-up", "efficiency"))
for (w in names(timings))
  cat(sprintf("%8s %10.2f %9.2f %11.2f\n", w, timings[[w]], timings[["1"]] / timings[[w]],
              timings[["1"]] / timings[[w]] / as.numeric(w)))

# 3. windows at 10^4 persons: a scan of one window (with the checks done once
# per scan) and one of ten; the difference is the cost of nine windows
big <- simulate_panel(1e4, 12)
f <- Surv(time, status) ~ age
writeLines("5", "/proc/self/clear_refs")
one_time <- system.time(one <- hap_scan(big$geno[, 1:6], window = 3, f, big$data,
                                        id = "id"))[["elapsed"]]
ten_time <- system.time(ten <- hap_scan(big$geno, window = 3, f, big$data, id = "id"))[["elapsed"]]
window_time <- (ten_time - one_time) / (nrow(ten) - 1)
cox_time <- median(replicate(3, system.time(survival::coxph(Surv(time, status) ~ dose + age,
                                                            big$data, ties = "breslow"))[["elapsed"]]))
cat(sprintf("\n3. %d persons, windows of 3 SNPs (%d-%d haplotypes): a scan of 1 window %.2f s, of %d windows %.2f s; %.2f s a window; coxph on the true dose %.3f s; ratio of a window %.1f, of the 1-window scan %.1f; peak memory %.0f MB\n",
            nrow(big$data), min(ten$haplotypes), max(ten$haplotypes), one_time, nrow(ten),
            ten_time, window_time, cox_time, window_time / cox_time, one_time / cox_time,
            peak_mb()))
