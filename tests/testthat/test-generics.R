# The usual generics: residuals against coxph's with known pairs, confint,
# nobs, tidy and glance against the fit's own tables, vcov of frequency fits
# against their standard errors, and every plot method taking graphical
# arguments.

library(survival)

generics_data <- function(n = 150) hapsurv_untied(n)

test_that("martingale and dfbeta residuals are coxph's when the pairs are known", {
  d <- generics_data()
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  p <- quorvane::hap_pairs(pairs = known, min_freq = 0)
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow")
  for (method in c("simple", "records")) {
    fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                              resample = 0, method = method)
    m <- residuals(fit)
    expect_equal(names(m), as.character(d$id))
    expect_equal(unname(m), unname(residuals(cx, type = "martingale")), tolerance = 1e-6)
    dfb <- residuals(fit, type = "dfbeta")
    expect_equal(unname(dfb), unname(residuals(cx, type = "dfbeta")), tolerance = 1e-6)
  }
})

test_that("confint, nobs, tidy and glance agree with the fits", {
  d <- generics_data()
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            resample = 0)
  se <- sqrt(diag(vcov(fit)))
  expect_equal(confint(fit, level = 0.9)[, 2], coef(fit) + qnorm(0.95) * se)
  expect_equal(rownames(confint(fit, "age")), "age")
  expect_equal(nobs(fit), nrow(d))
  td <- generics::tidy(fit, conf.int = TRUE, exponentiate = TRUE)
  expect_equal(td$estimate, unname(exp(coef(fit))))
  expect_equal(td$std.error, unname(fit$coefficients[, "robust se"]))
  expect_equal(td$p.value, unname(fit$coefficients[, "p"]))
  expect_equal(td$conf.low, unname(exp(confint(fit)[, 1])))
  gl <- generics::glance(fit)
  expect_equal(gl$nevent, sum(d$status))
  expect_equal(gl$statistic.wald, quorvane::hap_global_test(fit, type = "wald")$statistic)

  hf <- quorvane::hap_freq(p)
  expect_equal(sqrt(diag(vcov(hf))), hf$se)
  expect_equal(coef(hf), hf$freq)
  expect_equal(generics::tidy(hf)$estimate, unname(hf$freq))
  expect_equal(generics::glance(hf)$logLik, hf$loglik)
  expect_equal(nobs(hf), nrow(d))
  expect_error(residuals(hf), "not defined for haplotype-frequency fits")

  risk <- quorvane::hap_additive(p, "G-T-A-T")
  cf <- quorvane::hap_cif(cbind(time, cause) ~ 1, d, p, id = "id", xdesign = function(x, h) c(baseline = 1),
                          resample = 0)
  expect_error(residuals(cf), "no constant effects")
  tv <- generics::tidy(cf)
  expect_equal(tv$estimate, unname(cf$coefficients[, 1]))
  expect_equal(tv$time, cf$times)
  cs <- quorvane::hap_cif(cbind(time, cause) ~ 1, d, p, id = "id", link = "proportional",
                          xdesign = function(x, h) c(baseline = 1),
                          zdesign = function(x, h) risk(x, h), resample = 0)
  expect_equal(generics::tidy(cs)$std.error, unname(sqrt(diag(cs$vcov_gamma))))
  expect_equal(unname(crossprod(residuals(cs))), unname(cs$vcov_gamma))
  expect_equal(nobs(cs), nrow(d))
})

test_that("every plot method takes main, xlab and col", {
  d <- generics_data(120)
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            resample = 20)
  cf <- quorvane::hap_cif(cbind(time, cause) ~ 1, d, p, id = "id", xdesign = function(x, h) c(baseline = 1),
                          resample = 19)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  titles <- character(0)
  setHook("plot.new", function() titles <<- c(titles, "panel"))
  on.exit(setHook("plot.new", NULL, "replace"), add = TRUE)
  expect_silent(plot(fit, main = "a title", xlab = "years", col = "red"))
  expect_silent(plot(cf, main = "a title", xlab = "years", col = "red"))
  expect_silent(plot(cf, type = "test", main = "a title", col = "blue"))
  expect_silent(plot(quorvane::hap_freq(p), main = "a title", col = "red", xlab = "haplotype"))
  pr <- predict(fit, data.frame(age = 0), type = "survival", dose = 0:2)
  expect_silent(plot(pr, main = "a title", xlab = "years", col = c("black", "red", "blue")))
  expect_gte(length(titles), 6)
})
