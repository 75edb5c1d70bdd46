# The sums over persons that predicted bands need, formed by the engines in
# the variance stage (iidflag = 2 of the ...Ext entries), against the same
# sums taken in R over the per-person influence terms (iidflag = 1, or the
# fit made with iid = TRUE); and predict's bands from them against those from
# the influence terms.

library(survival)

band_fixture <- function(n = 200) {
  d <- hapsurv_untied(n)
  d$time <- round(d$time, 1)                                # tied times
  known <- lapply(seq_len(n), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  list(d = d, known = quorvane::hap_pairs(pairs = known, min_freq = 0),
       unphased = quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id))
}

band_cases <- expand.grid(method = c("simple", "records"), pairs = c("known", "unphased"),
                          px = 1:2, stringsAsFactors = FALSE)

test_that("the fit's band sums are the sums of its influence terms", {
  fx <- band_fixture()
  old <- function(x, h) c(baseline = 1, old = as.numeric(x[["age"]] > 0))
  for (k in seq_len(nrow(band_cases))) {
    cs <- band_cases[k, ]
    info <- paste(cs, collapse = " ")
    fit_with <- function(iid)
      quorvane::hap_surv(Surv(time, status) ~ age, fx$d, fx[[cs$pairs]], id = "id",
                         haplotype = "G-T-A-T", method = cs$method, resample = 0, iid = iid,
                         xdesign = if (cs$px == 2) old)
    plain <- fit_with(FALSE)
    kept <- fit_with(TRUE)
    expect_null(plain$iid)
    ref <- quorvane:::band_sums(kept$iid)
    expect_equal(dim(plain$bands$G), c(length(plain$times), cs$px, cs$px), info = info)
    for (part in c("G", "H", "B"))
      expect_equal(plain$bands[[part]], ref[[part]], tolerance = 1e-10, info = paste(info, part))
    nd <- data.frame(age = c(-8, 0, 9))
    bands <- function(fit)
      predict(fit, nd, type = "survival", dose = 0:2, se.fit = TRUE,
              times = c(0, 1, 5, 20, 1e3))$std.err
    expect_equal(bands(plain), bands(kept), tolerance = 1e-10, info = info)
  }
})

# Each follow-up cut in two records with a covariate that changes between
# them; every third person enters late, every fifth leaves the risk set for
# a while between its records.
record_band_fixture <- function(n = 200) {
  set.seed(3)
  d <- hapsurv_untied(n)
  d$time <- round(d$time, 1) + 0.1                          # tied times
  cut <- round(d$time * runif(n, 0.3, 0.7), 2)
  entry <- ifelse(seq_len(n) %% 3 == 0, round(cut * 0.3, 2), 0)
  gap <- ifelse(seq_len(n) %% 5 == 0, round((d$time - cut) * 0.3, 2), 0)
  rec <- rbind(data.frame(id = d$id, start = entry, stop = cut, status = 0L, age = d$age,
                          tv = rbinom(n, 1, 0.5)),
               data.frame(id = d$id, start = cut + gap, stop = d$time, status = d$status,
                          age = d$age, tv = rbinom(n, 1, 0.5)))
  known <- lapply(seq_len(n), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  list(rec = rec[rec$stop > rec$start, ], known = quorvane::hap_pairs(pairs = known, min_freq = 0),
       unphased = quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id))
}

test_that("record-table fits with several records per person keep the band sums of their influence terms", {
  fx <- record_band_fixture()
  old <- function(x, h) c(baseline = 1, old = as.numeric(x[["age"]] > 0))
  cases <- rbind(expand.grid(pairs = c("known", "unphased"), px = 1:2, strata = FALSE,
                             fixed = FALSE, stringsAsFactors = FALSE),
                 data.frame(pairs = c("known", "unphased"), px = c(2, 1), strata = c(TRUE, FALSE),
                            fixed = c(FALSE, TRUE)))
  nd <- data.frame(age = c(-8, 0, 9), tv = c(0, 1, 1))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    info <- paste(cs, collapse = " ")
    form <- if (cs$strata) Surv(start, stop, status) ~ age + strata(tv)
            else Surv(start, stop, status) ~ age + tv
    fit_with <- function(iid)
      quorvane::hap_surv(form, fx$rec, fx[[cs$pairs]], id = "id", haplotype = "G-T-A-T",
                         method = "records", resample = 0, iid = iid,
                         xdesign = if (cs$px == 2 && !cs$strata) old,
                         freq = if (cs$fixed) fx[[cs$pairs]]$start_freq)
    plain <- fit_with(FALSE)
    kept <- fit_with(TRUE)
    expect_null(plain$iid)
    expect_equal(plain$cumulative_se, kept$cumulative_se, tolerance = 1e-12, info = info)
    ref <- quorvane:::band_sums(kept$iid)
    expect_equal(dim(plain$bands$G), c(length(plain$times), cs$px, cs$px), info = info)
    for (part in c("G", "H", "B"))
      expect_equal(plain$bands[[part]], ref[[part]], tolerance = 1e-10, info = paste(info, part))
    if (cs$strata) next                                     # no curves of stratified fits
    bands <- function(fit)
      list(predict(fit, nd, type = "survival", dose = 0:2, se.fit = TRUE)$std.err,
           predict(fit, nd, type = "cumhaz", dose = 0:2, se.fit = TRUE,
                   times = c(0, 0.05, 1, 5, 20, 1e3))$std.err,
           survfit(fit, newdata = nd, dose = 0:2)$std.err)
    expect_equal(bands(plain), bands(kept), tolerance = 1e-10, info = info)
  }
  expect_equal(live_blocks(), 0)
})

test_that("the record-table entry forms the band sums of its influence terms", {
  d <- ambiguous_data(120, seed = 8)
  n <- length(d$z); nT <- length(d$times); px <- 2; pz <- 1
  common <- list(times = d$times, pairs = d$pairs, npairs = d$npairs, nhap = 4, px = px,
                 pz = pz, env = design_env(function(x, z, h) c(1, sum(h == 0)),
                                           function(x, z, h) z[1]),
                 freqfixed = 0L, freqdesign = diag(3), gamma = c(0.1, -0.2, 0), maxiter = 8L,
                 xdesign = quote(xdes(x, z, h)), zdesign = quote(zdes(x, z, h)))
  status <- integer(n)
  status[d$id + 1] <- 1L
  run <- function(flag) {
    args <- record_table_args(c(common, iidflag = flag), x = cbind(d$z), entry = rep(0, n),
                              exit = d$time, id = seq_len(n) - 1L, status = status)
    args$bandsums <- double(nT * (px * px + px * pz))
    capture.output(out <- do.call(call_entry, c(list("haplosurvdesExt"), args), quote = TRUE))
    out
  }
  per_person <- run(1L)
  sums <- run(2L)
  expect_true(all(sums$iidest == 0) && all(sums$iidbeta == 0))
  expect_true(all(per_person$bandsums == 0))
  expect_equal(sums$estvar, per_person$estvar, tolerance = 1e-10)
  iid <- list(cumulative = array(per_person$iidest, c(nT, px, n)),
              beta = matrix(per_person$iidbeta, n, pz))
  ref <- quorvane:::band_sums(iid)
  got <- quorvane:::engine_band_sums(sums$bandsums, nT, px, pz,
                                     matrix(sums$thetarobvar, pz + 3))
  for (part in c("G", "H", "B")) expect_equal(got[[part]], ref[[part]], tolerance = 1e-10)
  expect_gt(max(abs(got$H)), 0)
  expect_equal(live_blocks(), 0)
})
