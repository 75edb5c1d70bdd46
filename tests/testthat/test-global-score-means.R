# The survival score test by the records' prior-weighted mean designs, taken
# where the null does not depend on the pairs, against the same test with
# the null fitted on the listed pairs; where a kept term or x(h) depends on
# the pair, the test keeps the fitted null.

library(survival)

d <- hapsurv_untied(200)
d$sex <- rep(c("f", "m"), length.out = nrow(d))
ambiguous <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
known <- quorvane::hap_pairs(pairs = stats::setNames(lapply(seq_len(nrow(d)), function(i)
  matrix(c(d$hap1[i], d$hap2[i]), 1)), d$id), min_freq = 0)
given <- quorvane::hap_freq(ambiguous)
records <- rbind(transform(d, start = 0, stop = time / 2, status = 0, w = age),
                 transform(d, start = time / 2, stop = time, w = age + 1))
d_na <- d
d_na$age[c(3, 17)] <- NA
dose <- quorvane::hap_additive(ambiguous, "G-T-A-T")
both <- function(h, k) sum(h == k) > 0
pair_of <- function(x, h) c(dose(x, h), ab = both(h, 0) * both(h, 1), age = x[["age"]])
fit <- function(formula, data, pairs = ambiguous, ...)
  quorvane::hap_surv(formula, data, pairs, id = "id", resample = 0, ...)

# fit, tested terms (NULL: the haplotype terms), whether the mean designs apply
cases <- list(
  known_pairs = list(function() fit(Surv(time, status) ~ age, d, known, haplotype = "G-T-A-T")),
  joint = list(function() fit(Surv(time, status) ~ age, d, haplotype = "G-T-A-T")),
  given = list(function() fit(Surv(time, status) ~ age, d, haplotype = "G-T-A-T", freq = given)),
  strata_all = list(function() fit(Surv(time, status) ~ age + strata(sex), d, haplotype = "all")),
  no_covariate = list(function() fit(Surv(time, status) ~ 1, d, haplotype = "G-T-A-T")),
  dominant_rare = list(function() fit(Surv(time, status) ~ age, d, haplotype = "G-T-A-T",
                                      coding = "dominant", rare = 0.05)),
  inbred = list(function() fit(Surv(time, status) ~ age, d, haplotype = "G-T-A-T", inbreed = 0.1)),
  records = list(function() fit(Surv(start, stop, status) ~ w, records, haplotype = "G-T-A-T")),
  interaction = list(function() fit(Surv(time, status) ~ age, d, zdesign = function(x, h)
    c(d = dose(x, h), d_age = dose(x, h) * x[["age"]], age = x[["age"]], age2 = x[["age"]]^2 / 10))),
  missing_subset = list(function() fit(Surv(time, status) ~ age, d_na, haplotype = "G-T-A-T",
                                       subset = age < 15)),
  kept_haplotype_term = list(function() fit(Surv(time, status) ~ age, d, haplotype = "all"),
                             terms = 1, means = FALSE),
  kept_pair_product = list(function() fit(Surv(time, status) ~ age, d, zdesign = pair_of),
                           terms = "dose(G-T-A-T)", means = FALSE),
  xdesign = list(function() fit(Surv(time, status) ~ age, d, haplotype = "G-T-A-T",
                                xdesign = function(x, h) c(1, x[["age"]] > 0)), means = FALSE)
)

for (name in names(cases)) {
  test_that(sprintf("%s: the score test by mean designs equals the one from the fitted null", name), {
    case <- cases[[name]]
    f <- case[[1]]()
    terms <- quorvane:::tested_terms(f, case$terms)
    tests <- quorvane::hap_global_test(f, terms = case$terms, type = "score",
                                       variance = c("robust", "model"))
    fitted_null <- quorvane:::score_test_rows(quorvane:::surv_score_at_fitted_null(f, terms),
                                              terms, c("robust", "model"))
    expect_equal(tests$statistic, fitted_null$statistic, tolerance = 1e-10)
    expect_true(all(tests$statistic > 0))
    expect_identical(!is.null(quorvane:::surv_score_by_means(f, terms)), !isFALSE(case$means))
  })
}
