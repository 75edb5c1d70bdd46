# Registry-style HLA typing (persons never typed at some whole loci) and
# masked SNP windows: hap_pairs and hap_freq against haplo.stats' haplo.em
# with 10 starts, measured in the same run.  Each fit runs in its own R
# process under /usr/bin/time (peak memory) and a virtual-memory cap of
# 8 GB, so that a fit that runs away fails alone.
#
#   make install
#   R_LIBS=/work/peer-lib Rscript bench/bench-registry.R
#
# Printed per case: log-likelihoods of the fitted frequencies (ours minus the
# peer's), times (hap_pairs, and hap_pairs with hap_freq) and the ratio to the
# peer's, peak memory of each process, the largest pair list and the pairs
# left out; this table runs on the default thread count (the cores R
# reports, at most 8).  Then, for the 5- and 11-locus cases untyped at 1-4
# loci and the 11-locus case untyped at 1-2, the same fit on 1, 2, 4 and 8
# threads (QV_BENCH_THREADS="1 2 4 8"): seconds, speed-up, parallel
# efficiency (speed-up / threads), ratio to the peer's time in the table
# above, and peak memory.
# Last run (15-core machine shared with other jobs, load 8.5 before, 5.2
# after), hap_pairs + hap_freq seconds (speed-up) on 1, 2, 4, 8 threads, the
# same log-likelihood on every count:
#   HLA 5, 250, untyped at 1-4    10.8, 9.38 (1.16), 7.76 (1.40), 8.21 (1.32); 0.88 GB
#   HLA 11, 250, untyped at 1-4   19.7, 13.3 (1.48), 12.6 (1.57), 8.98 (2.19); 1.25 GB
#   HLA 11, 200, untyped at 1-2   0.92, 0.95, 0.95, 0.82 (1.11); 0.28 GB; 0.03x the peer
# The peer ran out of the 8 GB cap on the cases untyped at up to 4 loci and on
# the 5-locus case untyped at 1-2.  What stays on one thread is the R side of
# the enumeration (extending and pruning lists of up to 10^7 pairs), about
# half of the one-thread time on these cases.

args <- commandArgs(trailingOnly = TRUE)
lib <- file.path(getwd(), ".lib")
source("bench/genotype-sims.R")
source("bench/peer-haplo-em.R")

run_ours <- function(case) {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(quorvane))
  if (!is.null(case$threads)) options(quorvane.threads = case$threads)
  t0 <- proc.time()[["elapsed"]]
  p <- hap_pairs(case$geno, loci = case$loci)
  t_pairs <- proc.time()[["elapsed"]] - t0
  f <- suppressWarnings(hap_freq(p))
  list(time = proc.time()[["elapsed"]] - t0, t_pairs = t_pairs, loglik = f$loglik,
       pairs_loglik = p$em$loglik, nhap = length(p$haplotypes), npairs = nrow(p$pairs),
       max_pairs = max(p$npairs), left_out = sum(p$left_out), max_lost = max(p$dropped_mass))
}

run_child(args, run_ours)

if (!requireNamespace("haplo.stats", quietly = TRUE))
  stop("put a library with haplo.stats on R_LIBS (R_LIBS=/work/peer-lib)")

child <- function(who, case) fit_in_child("bench/bench-registry.R", who, case, cap_gb = 8)

cases <- list(
  list(name = "HLA 5, 200, 5% untyped at 1", make = function() sim_registry(200, 5, 54, untyped = 0.05, max_untyped = 1)),
  list(name = "HLA 5, 250, untyped at 1-2", make = function() sim_registry(250, 5, 52, max_untyped = 2)),
  list(name = "HLA 5, 250, untyped at 1-4", make = function() sim_registry(250, 5, 5)),
  list(name = "HLA 5, 300, 10% untyped 1-4", make = function() sim_registry(300, 5, 53, untyped = 0.1)),
  list(name = "HLA 11, 250, untyped at 1-4", make = function() sim_registry(250, 11, 11)),
  list(name = "HLA 11, 200, untyped at 1-2", make = function() sim_registry(200, 11, 112, max_untyped = 2)),
  list(name = "SNP 11, 150, 5% missing", make = function() sim_snp(150, 11, 11)))

threads <- as.integer(strsplit(Sys.getenv("QV_BENCH_THREADS", "1 2 4 8"), " ")[[1]])
on_threads <- c("HLA 5, 250, untyped at 1-4", "HLA 11, 250, untyped at 1-4", "HLA 11, 200, untyped at 1-2")
peer_time <- list()

cat(sprintf("load before: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
cat(sprintf("%-28s %9s %9s %6s %7s %7s %7s %6s %6s %6s %s\n", "case", "loglik", "peer", "diff",
            "pairs s", "total s", "peer s", "ratio", "GB", "peer GB", "notes"))
for (cs in cases) {
  case <- cs$make()
  ours <- child("ours", case)
  peer <- child("peer", case)
  if (isTRUE(ours$failed)) { cat(cs$name, ": ours failed: ", ours$message, "\n"); next }
  pf <- isTRUE(peer$failed)
  peer_time[[cs$name]] <- if (pf) NA else peer$time
  cat(sprintf("%-28s %9.2f %9.2f %6.2f %7.2f %7.2f %7.2f %6.2f %6.2f %6.2f %s\n", cs$name,
              ours$loglik, if (pf) NA else peer$loglik, ours$loglik - if (pf) NA else peer$loglik,
              ours$t_pairs, ours$time, if (pf) NA else peer$time,
              ours$time / if (pf) NA else peer$time, ours$rss_gb, if (pf) NA else peer$rss_gb,
              sprintf("%d haplotypes (peer %s), %d pairs (max %d per person), %d left out, largest share lost %.2g%s",
                      ours$nhap, if (pf) "failed" else peer$nhap, ours$npairs, ours$max_pairs,
                      as.integer(ours$left_out), ours$max_lost,
                      if (pf) paste0("; peer failed: ", substr(peer$message, 1, 80)) else "")))
}

cat("\nhap_pairs + hap_freq on threads (same data; ratio to the peer's time above):\n")
for (name in on_threads) {
  case <- Filter(function(cs) cs$name == name, cases)[[1]]$make()
  res <- lapply(threads, function(k) child("ours", c(case, list(threads = k))))
  if (any(vapply(res, function(r) isTRUE(r$failed), NA))) { cat(name, ": a fit failed\n"); next }
  secs <- vapply(res, function(r) r$time, 0)
  base <- secs[threads == 1]
  cat(sprintf("%s\n  %7s %9s %9s %10s %9s %8s %8s\n", name, "threads", "pairs s", "total s",
              "speed-up", "effic.", "ratio", "peak GB"))
  for (r in seq_along(threads))
    cat(sprintf("  %7d %9.2f %9.2f %10.2f %9.2f %8.2f %8.2f\n", threads[r], res[[r]]$t_pairs,
                secs[r], base / secs[r], base / secs[r] / threads[r], secs[r] / peer_time[[name]],
                res[[r]]$rss_gb))
  cat(sprintf("  log-likelihood on every count: %s\n",
              paste(unique(sprintf("%.6f", vapply(res, function(r) r$loglik, 0))), collapse = ", ")))
}
cat(sprintf("load after: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
