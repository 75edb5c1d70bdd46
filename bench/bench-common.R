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

# A cohort of n persons whose pairs are known (haplotypes A, B, C), with age and
# a right-censored time of hazard 0.1 exp(0.4 dose(B) + 0.2 age), rounded to
# 0.01 so that times tie.
known_pairs_cohort <- function(n) {
  set.seed(1)
  hap <- c("A", "B", "C")
  h <- matrix(sample(hap, 2 * n, TRUE, c(0.5, 0.3, 0.2)), n)
  ids <- sprintf("p%06d", seq_len(n))
  lists <- lapply(seq_len(n), function(i) h[i, , drop = FALSE])
  names(lists) <- ids
  dose <- rowSums(h == "B")
  age <- rnorm(n)
  t <- rexp(n, 0.1 * exp(0.4 * dose + 0.2 * age))
  cens <- runif(n, 0, 15)
  list(pairs = hap_pairs(pairs = lists, min_freq = 0),
       data = data.frame(id = ids, age = age, dose = dose,
                         time = ceiling(100 * pmin(t, cens)) / 100,
                         status = as.integer(t <= cens)))
}
