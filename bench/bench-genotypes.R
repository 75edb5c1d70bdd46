# Haplotype pairs and frequencies at real scale, against haplo.stats' haplo.em
# measured in the same run.  Each fit runs in its own R process (the peer can
# crash on some inputs) under /usr/bin/time, which gives its peak memory.
#
#   bash ../shared/tools/install-peers.sh ../peer-lib      # once; prints the library
#   make install
#   PEER_LIB=../peer-lib Rscript bench/bench-genotypes.R
#
# Cases: HLA-like typing (tens of alleles per locus with skewed frequencies,
# linkage between neighbouring loci, 3% of the alleles masked as 0) at 3, 5 and
# 11 loci with 200 persons; SNP windows of 14 and 24 SNPs, 1000 persons, 5% of
# the calls missing; 1e5 persons with 8 haplotypes (hap_freq alone).
# Printed per case: log-likelihoods (ours minus the peer's best of 10 starts),
# times and their ratio, peak memory of each process, and standard errors of 0.

args <- commandArgs(trailingOnly = TRUE)
lib <- file.path(getwd(), ".lib")

# --- fixtures: sim_hla() and sim_snp() -------------------------------------------

source("bench/genotype-sims.R")
source("bench/peer-haplo-em.R")

# --- one fit in this process -----------------------------------------------------

run_ours <- function(case) {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(quorvane))
  if (identical(case$kind, "freq only")) {
    p <- hap_pairs(dosage = case$dosage)
    t0 <- proc.time()[["elapsed"]]
    f <- hap_freq(p)
    t_freq <- proc.time()[["elapsed"]] - t0
    K <- length(p$haplotypes) - 1L
    t0 <- proc.time()[["elapsed"]]
    quorvane:::call_entry("genoLogLikeHpCall", as.integer(t(p$pairs)), p$npairs,
                          as.integer(K + 1L), 3L, length(p$npairs),
                          log(f$freq[1:K] / f$freq[K + 1]), double(length(p$npairs)), 0,
                          double(K), double(length(p$npairs) * K), double(K * K))
    t_entry <- proc.time()[["elapsed"]] - t0
    return(list(time = t_freq, entry = t_entry, loglik = f$loglik, nhap = K + 1L))
  }
  t0 <- proc.time()[["elapsed"]]
  p <- hap_pairs(case$geno, loci = case$loci)
  t_pairs <- proc.time()[["elapsed"]] - t0
  f <- withCallingHandlers(hap_freq(p), warning = function(w) {
    message("hap_freq warning: ", conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(time = proc.time()[["elapsed"]] - t0, t_pairs = t_pairs, loglik = f$loglik,
       pairs_loglik = p$em$loglik, nhap = length(p$haplotypes), npairs = nrow(p$pairs),
       max_pairs = max(p$npairs), dropped = sum(p$dropped_mass),
       se_zero = sum(f$se == 0, na.rm = TRUE), se_na = sum(is.na(f$se)),
       agreed = p$em$starts_at_best, pooled = length(f$se_pooled$haplotypes))
}

run_child(args, run_ours)

# --- the driver ------------------------------------------------------------------

peer_lib <- Sys.getenv("PEER_LIB")
if (!nzchar(peer_lib) || !dir.exists(file.path(peer_lib, "haplo.stats")))
  stop("set PEER_LIB to a library with haplo.stats (bash ../shared/tools/install-peers.sh <lib>)")

child <- function(who, case) {
  out <- fit_in_child("bench/bench-genotypes.R", who, case)
  if (!isTRUE(out$failed))
    out$warnings <- substr(grep("^hap_freq warning", out$stderr, value = TRUE), 1, 160)
  out
}

cases <- list(
  list(name = "HLA 3 loci, 200 persons", make = function() sim_hla(200, 3, 31), mem = 4),
  list(name = "HLA 5 loci, 200 persons", make = function() sim_hla(200, 5, 51), mem = 4),
  list(name = "HLA 11 loci, 200 persons", make = function() sim_hla(200, 11, 111), mem = 4),
  list(name = "SNP 14, 1000 persons", make = function() sim_snp(1000, 14, 14), mem = 2),
  list(name = "SNP 24, 1000 persons", make = function() sim_snp(1000, 24, 24), mem = 2))

cat(sprintf("%-26s %10s %10s %7s %8s %8s %6s %7s %7s %5s %s\n", "case", "loglik", "peer",
            "diff", "time", "peer", "ratio", "mem GB", "peer GB", "SE=0", "notes"))
for (cs in cases) {
  case <- cs$make()
  ours <- child("ours", case)
  peer <- child("peer", case)
  if (isTRUE(ours$failed)) { cat(cs$name, ": ours failed: ", ours$message, "\n"); next }
  pll <- if (isTRUE(peer$failed)) NA else peer$loglik
  ptime <- if (isTRUE(peer$failed)) NA else peer$time
  prss <- if (isTRUE(peer$failed)) NA else peer$rss_gb
  cat(sprintf("%-26s %10.2f %10.2f %7.2f %8.2f %8.2f %6.2f %7.2f %7.2f %5d %s\n", cs$name,
              ours$loglik, pll, ours$loglik - pll, ours$time, ptime, ours$time / ptime,
              ours$rss_gb, prss, ours$se_zero,
              sprintf("%d haplotypes (peer %s), %d pairs (max %d per person), dropped %.2g, %d SE NA (%d pooled below se_rare), %d/10 starts agreed, pairs %.2fs%s%s",
                      ours$nhap, if (isTRUE(peer$failed)) "failed" else peer$nhap, ours$npairs,
                      ours$max_pairs, ours$dropped, ours$se_na, ours$pooled, ours$agreed,
                      ours$t_pairs,
                      if (length(ours$warnings)) paste0("; ", ours$warnings[1]) else "",
                      if (isTRUE(peer$failed)) paste0("; peer: ", peer$message) else "")))
}

# 1e5 persons, 8 haplotypes: hap_freq alone, and one pass of the C++ likelihood.
set.seed(5)
f8 <- c(0.3, 0.2, 0.15, 0.1, 0.1, 0.07, 0.05, 0.03)
H <- as.matrix(expand.grid(0:1, 0:1, 0:1))
dose <- H[sample.int(8, 1e5, TRUE, f8), ] + H[sample.int(8, 1e5, TRUE, f8), ]
big <- child("ours", list(kind = "freq only", dosage = dose))
cat(sprintf("1e5 persons, 8 haplotypes: hap_freq %.3f s (target 0.2 s); one C++ likelihood pass with derivatives %.3f s; peak memory %.2f GB\n",
            big$time, big$entry, big$rss_gb))
