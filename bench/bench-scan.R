# Times hap_scan() over a panel of 16 loci (windows of 3) with 1, 2 and 4
# workers of future::plan(multisession) and prints the speed-up against one
# worker measured in the same run.  Run from the package root after
# `make install`:  Rscript bench/bench-scan.R
.libPaths(c(".lib", .libPaths()))
suppressPackageStartupMessages({
  library(quorvane)
  library(survival)
})
# workers are fresh R sessions: they find the package where this session does
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

data(hapsurv)
d <- hapsurv
d$age <- d$age - 50
snps <- d[, grep("^snp", names(d))]
# a 16-locus panel: the four shipped SNPs and three copies with persons
# shuffled locus by locus
set.seed(1)
panel <- snps
for (copy in 1:3) {
  shuffled <- snps
  for (l in 1:4) shuffled[, 2 * l - c(1, 0)] <- snps[sample(nrow(snps)), 2 * l - c(1, 0)]
  names(shuffled) <- sub("^snp", sprintf("c%dsnp", copy), names(snps))
  panel <- cbind(panel, shuffled)
}

scan <- function() hap_scan(panel, window = 3, Surv(time, status) ~ age, d, id = "id")
timings <- c()
for (workers in c(1, 2, 4)) {
  future::plan(future::multisession, workers = workers)
  invisible(scan())                                   # warm-up: start the workers
  timings[as.character(workers)] <- system.time(result <- scan())[["elapsed"]]
}
future::plan(future::sequential)
cat(sprintf("%d persons, %d loci, %d windows of 3\n", nrow(d), ncol(panel) / 2, nrow(result)))
cat(sprintf("%8s %10s %9s\n", "workers", "seconds", "speed-up"))
for (w in names(timings))
  cat(sprintf("%8s %10.2f %9.2f\n", w, timings[[w]], timings[["1"]] / timings[[w]]))
