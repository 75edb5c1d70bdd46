# The peer of the genotype benchmarks, haplo.em with 10 starts, and the
# child-process protocol both benchmarks use (both sides of it); sourced from the package root.
# The peer's library comes from PEER_LIB or R_LIBS.

run_peer <- function(case) {
  .libPaths(c(Sys.getenv("PEER_LIB"), .libPaths()))
  suppressPackageStartupMessages(library(haplo.stats))
  set.seed(1)
  t0 <- proc.time()[["elapsed"]]
  fit <- haplo.em(case$geno, locus.label = case$loci, miss.val = c(0, NA),
                  control = haplo.em.control(n.try = 10))
  list(time = proc.time()[["elapsed"]] - t0, loglik = fit$lnlike, nhap = length(fit$hap.prob))
}

# Called as a child ("ours" or "peer", the case's .rds, the result's .rds):
# runs the one fit and quits, so that each fit has a fresh process.
run_child <- function(args, run_ours) {
  if (length(args) != 3L) return(invisible())
  case <- readRDS(args[2])
  res <- if (args[1] == "ours") run_ours(case) else run_peer(case)
  saveRDS(res, args[3])
  quit(save = "no")
}

# The parent's side: runs `who` ("ours" or "peer") on `case` in a child
# Rscript of `script` under /usr/bin/time (its peak memory), with a
# virtual-memory cap of cap_gb when given, so that a fit that runs away or
# crashes fails alone.  Returns the child's result with rss_gb and the lines
# it wrote to stderr, or failed = TRUE with the last of them.
fit_in_child <- function(script, who, case, cap_gb = NULL) {
  dir <- tempfile("bench-child-"); dir.create(dir)
  cf <- file.path(dir, "case.rds"); of <- file.path(dir, "out.rds"); tf <- file.path(dir, "time")
  saveRDS(case, cf)
  cap <- if (is.null(cap_gb)) "" else sprintf("ulimit -v %.0f; ", cap_gb * 1e6)
  cmd <- sprintf("%s/usr/bin/time -f %%M -o %s %s %s %s %s %s", cap, tf,
                 file.path(R.home("bin"), "Rscript"), script, who, cf, of)
  system2("bash", c("-c", shQuote(cmd)), stdout = FALSE, stderr = file.path(dir, "stderr"))
  err <- readLines(file.path(dir, "stderr"))
  if (!file.exists(of)) return(list(failed = TRUE, message = paste(utils::tail(err, 3), collapse = " | ")))
  out <- readRDS(of)
  out$rss_gb <- as.numeric(utils::tail(readLines(tf), 1)) / 1e6
  out$stderr <- err
  out
}
