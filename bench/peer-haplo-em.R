# The peer of the genotype benchmarks, haplo.em with 10 starts, and the
# child-process protocol both benchmarks use; sourced from the package root.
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
