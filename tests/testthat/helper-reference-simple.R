# Cases whose outputs were stored before the simple survival engine was
# reworked (data-raw/make-reference-simple.R writes fixtures/ref-simple.rds).
# None of the data has tied event times.  Each case returns a named list of
# numeric outputs; the resampling seed is fixed.

reference_simple_env <- function() {
  env <- new.env()
  env$xdose <- function(x, z, h) c(1, sum(h == 0))
  env$zall <- function(x, z, h) z
  env$xdose_m <- function(x, z, hd, hp) c(1, sum(hd == 0) + 0.5 * sum(hp == 1))
  env$zall_m <- function(x, z, hd, hp) c(z, any(sort(hd) != sort(hp)))
  env
}

# n persons, ambiguous persons listing (0,3) and (1,2), two covariates.
reference_simple_data <- function(n, seed) {
  d <- ambiguous_data(n, seed)
  set.seed(seed + 100)
  d$z2 <- cbind(d$z, rbinom(n, 1, 0.4))
  d
}

reference_entry_outputs <- c("est", "estvar", "estvar2", "thetaout", "scoreout", "Iinv",
                             "thetavar", "thetarobvar", "iidest", "iidbeta", "resid",
                             "scoreproc", "obsstat", "simstat", "simscorestat",
                             "simscoreproc", "gamma", "freq", "logodds")

reference_direct_case <- function(entry, d, ..., seed = 17) {
  matched <- entry == "simplehaplosurvmatch"
  args <- list(d$times, d$id, x = d$z2, z = d$z2, pairs = d$pairs, npairs = d$npairs,
               nhap = 4, px = 2, pz = if (matched) 3 else 2, env = reference_simple_env(),
               xdesign = if (matched) quote(xdose_m(x, z, hd, hp)) else quote(xdose(x, z, h)),
               zdesign = if (matched) quote(zall_m(x, z, hd, hp)) else quote(zall(x, z, h)),
               iidflag = 1L, residflag = 1L, resample = 1L, nsim = 60L, entry = entry)
  args <- utils::modifyList(args, list(...))
  set.seed(seed)
  capture.output(out <- do.call(simple_fit, args, quote = TRUE))
  lapply(out[reference_entry_outputs], as.vector)
}

reference_front_outputs <- function(fit) {
  list(theta = fit$theta, vcov = fit$vcov, vcov_sandwich = fit$vcov_sandwich,
       infinv = fit$infinv, score = fit$score, freq = fit$freq, freq_se = fit$freq_se,
       cumulative = as.matrix(fit$cumulative), cumulative_se = as.matrix(fit$cumulative_se),
       score_process = as.matrix(fit$score_process), score_resampled = fit$score_resampled[, , 1:5],
       tests = unlist(fit$tests), iid_beta = fit$iid$beta,
       iid_cumulative = fit$iid$cumulative[, , 1:20])
}

reference_simple_cases <- function() {
  d <- reference_simple_data(60, seed = 5)
  dm <- reference_simple_data(80, seed = 6)
  gam <- c(0.1, -0.2, 0)
  est_freq <- list(freqfixed = 0L, freqdesign = diag(3), gamma = gam, maxiter = 10L)
  cases <- list(
    des_estimated_freq = do.call(reference_direct_case, c(list("simplehaplosurvdes", d),
                                                          est_freq)),
    des_fixed_freq_trim = reference_direct_case("simplehaplosurvdes", d, trim = 3L,
                                                symmetrize = 1L, maxiter = 10L),
    des_beta_fixed = do.call(reference_direct_case, c(list("simplehaplosurvdes", d,
                                                           betafixed = 1L,
                                                           betastart = c(0.4, -0.2)),
                                                      est_freq)),
    match_estimated_freq = do.call(reference_direct_case,
                                   c(list("simplehaplosurvmatch", dm), est_freq)))

  # the front end on the shipped data, times made distinct
  e <- new.env()
  utils::data("hapsurv", "hapmatch", package = "quorvane", envir = e)
  hs <- e$hapsurv[1:300, ]
  hs$age <- hs$age - 50
  hs$time <- hs$time + seq_len(nrow(hs)) * 1e-5
  p <- quorvane::hap_pairs(hs[, grep("^snp", names(hs))], id = hs$id)
  dose <- quorvane::hap_additive(p, "G-T-A-T")
  set.seed(23)
  fit <- quorvane::hap_surv(survival::Surv(time, status) ~ age, hs, p, id = "id",
                            xdesign = function(x, h) c(base = 1, age = x[["age"]] / 10),
                            zdesign = function(x, h) c(dose = dose(x, h)),
                            method = "simple", resample = 40, iid = TRUE,
                            control = list(maxiter = 60))
  cases$front_unmatched <- reference_front_outputs(fit)
  hm <- e$hapmatch[1:150, ]
  hm$age <- hm$age - 45
  hm$time <- hm$time + seq_len(nrow(hm)) * 1e-5
  pm <- quorvane::hap_pairs(hm[, grep("^snp", names(hm))], id = hm$couple)
  mis <- quorvane::hap_mismatch(pm)
  dosem <- quorvane::hap_additive(pm, "G-T-A-C")
  set.seed(29)
  fitm <- quorvane::hap_surv(survival::Surv(time, status) ~ age, hm, pm, id = "couple",
                             matched = TRUE,
                             zdesign = function(x, hd, hp) c(mis(x, hd, hp), dosem(x, hp),
                                                             age = x[["age"]]),
                             method = "simple", resample = 40, iid = TRUE)
  cases$front_matched <- reference_front_outputs(fitm)
  cases
}

# n persons with pairs of nhap haplotypes, half of them listing one or two
# pairs besides their own; the frequencies are estimated with one parameter
# per haplotype, so theta has many more entries than the designs have.
reference_haplotype_data <- function(n, nhap, seed) {
  set.seed(seed)
  f <- runif(nhap, 0.5, 1.5)
  f <- f / sum(f)
  lists <- lapply(seq_len(n), function(i)
    matrix(sample(0:(nhap - 1), 2 * sample(1:3, 1, prob = c(0.5, 0.3, 0.2)), TRUE, f),
           ncol = 2))
  z <- rnorm(n)
  dose <- vapply(lists, function(l) sum(l[1, ] == 0), 1)
  t <- rexp(n, exp(0.5 * dose + 0.3 * z))
  cens <- rexp(n, 0.4)
  time <- pmin(t, cens); status <- as.integer(t <= cens)
  o <- order(time)
  list(z2 = cbind(z[o], rbinom(n, 1, 0.4)), times = c(0, time[o][status[o] == 1]),
       id = which(status[o] == 1) - 1L, pairs = unlist(lapply(lists[o], t)),
       npairs = vapply(lists[o], nrow, 1L), f = f, nhap = nhap)
}

reference_haplotype_cases <- function() {
  d <- reference_haplotype_data(100, 12, seed = 31)
  dt <- reference_haplotype_data(200, 12, seed = 31)
  dm <- reference_haplotype_data(70, 8, seed = 32)
  env <- reference_simple_env()
  # z(h) depends on the pair, so the survival part informs the frequencies
  env$zdose <- function(x, z, h) c(sum(h == 1), z[1])
  est <- function(d) list(nhap = d$nhap, freq = d$f, freqfixed = 0L,
                          freqdesign = diag(d$nhap - 1), gamma = log(d$f[-d$nhap] / d$f[d$nhap]),
                          maxiter = 12L, nsim = 30L, env = env)
  des <- function(d, ...) do.call(reference_direct_case,
                                  c(list("simplehaplosurvdes", d, zdesign = quote(zdose(x, z, h))),
                                    utils::modifyList(est(d), list(...))), quote = TRUE)
  # The trimmed score process is standardised by its variance, which tends
  # to zero towards the end of follow-up: there the standardised values are
  # rounding, so these cases trim enough to compare well-determined ones.
  list(des_many = des(d),
       des_many_trim_symmetric = des(dt, trim = 25L, symmetrize = 1L, iidflag = 0L),
       des_many_beta_fixed_trim = des(dt, trim = 30L, betafixed = 1L, betastart = c(0.3, 0.1),
                                      iidflag = 0L),
       match_many_trim = do.call(reference_direct_case,
                                 c(list("simplehaplosurvmatch", dm, trim = 8L), est(dm))),
       # four parameters on a dense design of the eleven log-odds
       des_dense_design = des(d, freqdesign = cos(outer(1:11, 1:4) / 3),
                              gamma = c(0.2, -0.1, 0.3, 0), maxiter = 30L))
}
