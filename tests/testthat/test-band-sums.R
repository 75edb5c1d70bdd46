# The sums over persons that predicted bands need, formed by the engines in
# the variance stage, against the same sums taken in R over the per-person
# influence terms of the fit made with iid = TRUE; and predict's bands from
# them against those from the influence terms.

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
