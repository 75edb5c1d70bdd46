# Times haplocif and semihaplo at growing sizes and prints the figures: the
# set-up alone (design calls, maxiter = 0) and the whole fit (maxiter = 10),
# 20 grid times, clusters of two.  Run from the package root after
# `make install`:  Rscript bench/bench-cif.R
.libPaths(c(".lib", .libPaths()))
suppressPackageStartupMessages(library(quorvane))
source("tests/testthat/helper-cif.R")
call_entry <- quorvane:::call_entry

elapsed <- function(name, args) {
  gc()
  system.time(do.call(call_entry, c(list(name), args), quote = TRUE))[["elapsed"]]
}

fits <- list(
  haplocif = function(fx, maxiter) timevarying_args(fx, maxiter = maxiter),
  semihaplo = function(fx, maxiter) {
    T <- length(fx$times)
    semi_args(fx, px = 2L, xdesign = quote(deszx(x, h)), gam = c(0.05, 0.05),
              est = cbind(0, matrix(c(0.2, 0.1), T, 2, TRUE)), maxiter = maxiter)
  })

invisible(elapsed("haplocif", fits$haplocif(cif_fixture(n = 50), 2L)))  # warm-up
cat(sprintf("%-10s %7s %7s %6s %10s %10s\n", "fit", "n", "rows", "times", "setup s",
            "total s"))
for (n in c(1000, 4000, 16000, 64000)) {
  fx <- cif_fixture(n = n, nclust = n / 2, ntimes = 20)
  for (name in names(fits)) {
    setup <- elapsed(name, fits[[name]](fx, 0L))
    total <- elapsed(name, fits[[name]](fx, 10L))
    cat(sprintf("%-10s %7d %7d %6d %10.3f %10.3f\n", name, n, sum(fx$npairs),
                length(fx$times), setup, total))
  }
}
