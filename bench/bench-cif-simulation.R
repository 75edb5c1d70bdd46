# Bias and coverage of the intercept-only additive hap_cif() fit with its
# default grid, by simulation: two causes with constant cause-specific
# hazards 0.1 and 0.1, uniform censoring on [0, 15], n = 400, the pairs known
# (one listed pair per person), 300 replicates.  The true incidence of cause 1
# is F(t) = (1 - exp(-0.2 t)) / 2.  Prints, at t = 2, 5 and 9: the mean
# estimate, its bias in units of the empirical SD (with the Monte Carlo
# standard error of that ratio, 1 / sqrt(replicates)), the largest distance to
# cmprsk::cuminc in the same replicates, and the coverage of the printed 95%
# band (predict()'s lower and upper).
# Run from the package root after `make install`:
#   R_LIBS=/work/peer-lib Rscript bench/bench-cif-simulation.R
# QV_SIM_REPLICATES sets the number of replicates.
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages(library(quorvane))
options(quorvane.progress = FALSE)
has_cmprsk <- requireNamespace("cmprsk", quietly = TRUE)

replicates <- as.integer(Sys.getenv("QV_SIM_REPLICATES", "300"))
n <- 400
at <- c(2, 5, 9)
truth <- (1 - exp(-0.2 * at)) / 2

one_replicate <- function(r) {
  set.seed(1000 + r)
  t1 <- rexp(n, 0.1); t2 <- rexp(n, 0.1); cens <- runif(n, 0, 15)
  time <- pmin(t1, t2, cens)
  cause <- ifelse(cens <= pmin(t1, t2), 0, ifelse(t1 < t2, 1, 2))
  ids <- sprintf("p%03d", seq_len(n))
  h <- matrix(sample(c("A", "B"), 2 * n, TRUE), n)
  lists <- lapply(seq_len(n), function(i) h[i, , drop = FALSE])
  names(lists) <- ids
  pairs <- hap_pairs(pairs = lists, min_freq = 0)
  data <- data.frame(id = ids, time = time, cause = cause)
  fit <- hap_cif(cbind(time, cause) ~ 1, data, pairs, id = "id", freq = c(A = 0.5, B = 0.5),
                 resample = 0)
  pr <- predict(fit, pair = c("A", "A"), times = at)
  aj <- if (has_cmprsk)
    cmprsk::timepoints(cmprsk::cuminc(time, cause, cencode = 0), at)$est["1 1", ] else NA
  c(estimate = pr$estimate[, 1], lower = pr$lower[, 1], upper = pr$upper[, 1],
    cuminc = unname(aj), grid = length(fit$times))
}

elapsed <- system.time(res <- vapply(seq_len(replicates), one_replicate, numeric(13)))[[3]]
est <- res[1:3, , drop = FALSE]
lower <- res[4:6, , drop = FALSE]
upper <- res[7:9, , drop = FALSE]
sdev <- apply(est, 1, stats::sd)
tab <- data.frame(t = at, true = truth, mean = rowMeans(est), bias = rowMeans(est) - truth,
                  sd = sdev, `bias/sd` = (rowMeans(est) - truth) / sdev,
                  `mc se of bias/sd` = 1 / sqrt(replicates),
                  coverage = rowMeans(lower <= truth & truth <= upper),
                  `max |fit - cuminc|` = if (has_cmprsk) apply(abs(est - res[10:12, ]), 1, max) else NA,
                  check.names = FALSE)
cat(sprintf("%d replicates of n = %d (grid: every event time of cause 1, %.0f times on average); %.1f s\n",
            replicates, n, mean(res[13, ]), elapsed))
print(format(tab, digits = 4), row.names = FALSE)
