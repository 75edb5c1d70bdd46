# Cases whose outputs were stored (fixtures/ref-records.rds, written by
# data-raw/make-reference-records.R) before the record-table engine was
# reworked: data without tied event times, through direct entry calls and
# through hap_surv(method = "records").  Each case returns a named list of
# numbers; the test compares every element with the stored one.

# Persons with 1 to 3 compatible pairs of 4 haplotypes, 1 to 3 records each,
# delayed entry, a covariate that changes from record to record, distinct
# event times.
reference_record_table <- function(n = 50, seed = 7) {
  set.seed(seed)
  npairs <- sample(1:3, n, replace = TRUE, prob = c(0.5, 0.3, 0.2))
  pairs <- unlist(lapply(npairs, function(m) as.vector(t(
    matrix(sample(0:3, 2 * m, replace = TRUE), m, 2)))))
  recs <- lapply(seq_len(n) - 1L, function(i) {
    k <- sample(1:3, 1)
    cuts <- sort(runif(k + 1, 0, 3))
    cuts[1] <- cuts[1] / 3                       # delayed entry
    data.frame(id = i, entry = cuts[-(k + 1)], exit = cuts[-1],
               status = c(rep(0L, k - 1), rbinom(1, 1, 0.7)),
               age = rnorm(1), tv = rbinom(k, 1, 0.5))
  })
  rec <- do.call(rbind, recs)
  stopifnot(!anyDuplicated(rec$exit[rec$status == 1]))
  list(rec = rec, npairs = npairs, pairs = pairs, n = n,
       times = c(0, sort(rec$exit[rec$status == 1])))
}

reference_direct_call <- function(name, matched, freqfixed, trim, seed, unread = list()) {
  d <- reference_record_table()
  env <- new.env()
  if (matched) {
    env$xdes <- function(x, hd, hp) c(1, 0.5 * (sum(hd == 0) + sum(hp == 0)))
    env$zdes <- function(z, hd, hp) c(sum(hp == 1) + 0.5 * sum(hd == 1), z[1] * z[2])
    xd <- quote(xdes(x, hd, hp)); zd <- quote(zdes(z, hd, hp))
  } else {
    env$xdes <- function(x, h) c(1, sum(h == 0))
    env$zdes <- function(z, h) c(sum(h == 1), z[1] * z[2])
    xd <- quote(xdes(x, h)); zd <- quote(zdes(z, h))
  }
  X <- as.matrix(d$rec[, c("age", "tv")])
  set.seed(seed)
  # The earliest event times have too few persons at risk for px = 2: the
  # inversion says so and the step is skipped.
  utils::capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id, d$rec$status, d$pairs,
                 d$npairs, nhap = 4, px = 2, pz = 2, xdesign = xd, zdesign = zd, env = env,
                 freq = c(0.4, 0.3, 0.2, 0.1), freqfixed = freqfixed, maxiter = 6L,
                 resample = 1L, nsim = 11L, trim = trim, residflag = 1L, iidflag = 1L,
                 name = name, unread = unread))
  r[!vapply(r, function(v) is.language(v) || is.environment(v), NA)]
}

reference_example <- function(name, n) {
  e <- new.env()
  utils::data(list = name, package = "quorvane", envir = e)
  d <- e[[name]][seq_len(n), ]
  d$age <- d$age - 50
  d$time <- d$time + seq_len(n) * 1e-5            # distinct times
  d
}

reference_fit_numbers <- function(fit) {
  keep <- c("coefficients", "theta", "vcov", "vcov_sandwich", "infinv", "score", "freq",
            "freq_se", "cumulative", "cumulative_se", "score_process", "score_resampled",
            "iid", "times")
  out <- fit[keep]
  # the model-based standard errors, a column added since the outputs were
  # stored, come from infinv, which is compared on its own
  out$coefficients <- fit$coefficients[, colnames(fit$coefficients) != "se(coef)", drop = FALSE]
  out$tests <- fit$tests[c("cumulative", "score")]
  out
}

reference_frontend_fit <- function(matched, iid = TRUE) {
  if (matched) {
    d <- reference_example("hapmatch", 80)
    p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$couple)
    d$start <- 0
    split <- transform(d[d$time > 2, ], start = 2)
    d$time[d$time > 2] <- 2
    d$status[d$time == 2] <- 0L
    rec <- rbind(d, split)
    zd <- quorvane::hap_mismatch(p)
    set.seed(11)
    fit <- quorvane::hap_surv(Surv(start, time, status) ~ age, rec, p, id = "couple",
                              zdesign = function(x, hd, hp) c(zd(x, hd, hp), x[["age"]]),
                              matched = TRUE, resample = 20, iid = iid, method = "records")
  } else {
    d <- reference_example("hapsurv", 100)
    p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
    set.seed(10)
    fit <- quorvane::hap_surv(survival::Surv(time, status) ~ age, d, p, id = "id",
                              haplotype = "G-T-A-T", resample = 20, iid = iid,
                              method = "records")
  }
  reference_fit_numbers(fit)
}

reference_record_cases <- function() {
  list(
    des_freq_estimated = reference_direct_call("haplosurvdes", FALSE, 0L, 0L, 1),
    des_freq_fixed_trim = reference_direct_call("haplosurvdes", FALSE, 1L, 2L, 2),
    match_freq_estimated = reference_direct_call("haplosurvmatch", TRUE, 0L, 0L, 3),
    match_freq_fixed_trim = reference_direct_call("haplosurvmatch", TRUE, 1L, 2L, 4),
    hap_surv_records = reference_frontend_fit(FALSE),
    hap_surv_records_matched = reference_frontend_fit(TRUE)
  )
}
