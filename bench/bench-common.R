# Pieces the benchmark scripts share; sourced from the package root.

# The peak memory (VmHWM) of this R process so far, in MB.
peak_mb <- function() {
  hwm <- grep("^VmHWM", readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", hwm)) / 1024
}

# Persons who list their true pair (a row of `true`, haplotypes 0 .. nhap-1)
# first and extra[i] pairs drawn from the frequencies f besides; hazard
# 0.1 exp(0.4 dose + 0.3 z[, 1]) with dose the copies of haplotype 0,
# exponential censoring; persons sorted by time, events first among ties, as
# the simple entries with tied events take them.
listed_pairs_cohort <- function(true, extra, f, z) {
  n <- nrow(true)
  lists <- lapply(seq_len(n), function(i)
    rbind(true[i, ], matrix(sample(0:(length(f) - 1), 2 * extra[i], TRUE, f), ncol = 2)))
  dose <- rowSums(true == 0)
  event <- rexp(n, 0.1 * exp(0.4 * dose + 0.3 * z[, 1]))
  cens <- rexp(n, 0.1)
  time <- pmin(event, cens); status <- as.integer(event <= cens)
  o <- order(time, -status)
  list(time = time[o], status = status[o], z = z[o, , drop = FALSE],
       times = c(0, sort(unique(time[status == 1]))),
       pairs = unlist(lapply(lists[o], t)), npairs = vapply(lists[o], nrow, 1L))
}
