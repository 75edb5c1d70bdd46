# Front-end fits whose numbers were stored before the engines' working state
# was split by phase and their symbols renamed
# (data-raw/make-reference-engines.R writes fixtures/ref-engines.rds): both
# survival methods, unmatched and matched, tied event times as they are in
# the shipped data, strata, predicted bands, two threads, the competing-risks
# fit and the frequencies.  Each case is a named list of numbers.

reference_engine_numbers <- function(fit) {
  keep <- c("theta", "vcov", "vcov_sandwich", "infinv", "score", "freq", "freq_se",
            "cumulative", "cumulative_se", "score_process", "tests", "coefficients", "loglik")
  out <- lapply(fit[intersect(keep, names(fit))], function(v) {
    if (is.data.frame(v)) as.matrix(v) else if (is.list(v)) unlist(v) else v
  })
  if (!is.null(fit$iid)) out$iid <- lapply(fit$iid, function(a) as.vector(a))
  out$converged <- fit$converged
  out
}

reference_engine_cases <- function() {
  e <- new.env()
  utils::data("hapsurv", "hapmatch", package = "quorvane", envir = e)
  hs <- e$hapsurv[1:300, ]
  hs$age <- hs$age - 50
  hs$centre <- rep(c("a", "b"), length.out = nrow(hs))
  p <- quorvane::hap_pairs(hs[, grep("^snp", names(hs))], id = hs$id)
  dose <- quorvane::hap_additive(p, "G-T-A-T")
  hm <- e$hapmatch[1:150, ]
  hm$age <- hm$age - 45
  pm <- quorvane::hap_pairs(hm[, grep("^snp", names(hm))], id = hm$couple)
  mis <- quorvane::hap_mismatch(pm)
  dosem <- quorvane::hap_additive(pm, "G-T-A-C")
  # each person's follow-up in two records, for the record-table engine
  split <- rbind(transform(hs, start = 0, stop = time / 2, status = 0),
                 transform(hs, start = time / 2, stop = time))
  surv <- function(seed, ...) {
    set.seed(seed)
    quorvane::hap_surv(..., resample = 30, control = list(maxiter = 60))
  }
  cases <- list()
  for (method in c("simple", "records")) {
    fit <- surv(3, survival::Surv(time, status) ~ age, hs, p, id = "id",
                haplotype = "G-T-A-T", method = method, iid = TRUE)
    cases[[paste0("surv_", method)]] <- reference_engine_numbers(fit)
    pr <- predict(fit, data.frame(age = c(-5, 5)), type = "survival", dose = c(0, 1),
                  se.fit = TRUE)
    cases[[paste0("predict_", method)]] <- list(estimate = pr$estimate, se = pr$std.err)
    fit <- surv(5, survival::Surv(time, status) ~ age + strata(centre), hs, p, id = "id",
                xdesign = function(x, h) c(base = 1, age = x[["age"]] / 10),
                zdesign = function(x, h) c(dose = dose(x, h)), method = method)
    cases[[paste0("surv_strata_timevarying_", method)]] <- reference_engine_numbers(fit)
    fit <- surv(7, survival::Surv(time, status) ~ age, hm, pm, id = "couple", matched = TRUE,
                zdesign = function(x, hd, hp) c(mis(x, hd, hp), dosem(x, hp), age = x[["age"]]),
                method = method, iid = TRUE)
    cases[[paste0("surv_matched_", method)]] <- reference_engine_numbers(fit)
  }
  fit <- surv(9, survival::Surv(start, stop, status) ~ age, split, p, id = "id",
              haplotype = "G-T-A-T", trim = 2)
  cases$surv_split_records <- reference_engine_numbers(fit)
  old <- options(quorvane.threads = 2)
  on.exit(options(old))
  fit <- surv(11, survival::Surv(time, status) ~ age, hs, p, id = "id", haplotype = "G-T-A-T",
              method = "records")
  cases$surv_two_threads <- reference_engine_numbers(fit)
  options(old)
  freq <- quorvane::hap_freq(p)
  cases$freq <- list(freq = freq$freq, se = freq$se, loglik = freq$loglik)
  set.seed(13)
  cif <- quorvane::hap_cif(cbind(time, cause) ~ age, hs, p, id = "id", cause = 1,
                           xdesign = function(x, h) c(baseline = 1, dose(x, h),
                                                      age10 = x[["age"]] / 10),
                           freq = freq, resample = 30)
  cases$cif <- reference_engine_numbers(cif)
  cases
}
