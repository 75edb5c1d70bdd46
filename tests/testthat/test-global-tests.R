# Global tests of no haplotype effect: with known pairs and x(h) = 1 the Wald
# and score tests of the survival fit are Cox regression's; with unknown
# pairs the score at no effect is the Cox score of the expected dose; the
# competing-risks score test is the one-step change of the constant effects,
# computed here from the model's estimating equations.

library(survival)

global_data <- function(n = 200) hapsurv_untied(n)
known_pairs <- function(d) {
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  quorvane::hap_pairs(pairs = known, min_freq = 0)
}
statistic <- function(tests, test, variance)
  tests$statistic[tests$test == test & tests$variance == variance]

test_that("with known pairs the Wald and score tests are coxph's", {
  d <- global_data()
  p <- known_pairs(d)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  tests <- quorvane::hap_global_test(fit, type = c("wald", "score"),
                                     variance = c("robust", "model"))
  expect_equal(attr(tests, "terms"), "dose(G-T-A-T)")
  expect_equal(tests$df, rep(1, 4))
  expect_equal(tests$p.value, pchisq(tests$statistic, 1, lower.tail = FALSE))
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow")
  rob <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", robust = TRUE)
  b <- coef(cx)[["dose"]]
  expect_equal(statistic(tests, "Wald", "model"), b^2 / cx$var[1, 1], tolerance = 1e-6)
  expect_equal(statistic(tests, "Wald", "robust"), b^2 / rob$var[1, 1], tolerance = 1e-6)
  # score at the fit without the dose (its coefficient 0)
  null <- coxph(Surv(time, status) ~ age, d, ties = "breslow")
  at <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", init = c(0, coef(null)),
              control = coxph.control(iter.max = 0))
  expect_equal(statistic(tests, "score", "model"), at$score, tolerance = 1e-6)
  # robust: the efficient score of the dose, U_d - I_da I_aa^-1 U_a, over the
  # sum of squares of its score residuals
  I <- solve(at$var)
  a <- c(1, -I[1, 2] / I[2, 2])
  res <- residuals(at, type = "score")
  U <- colSums(res)
  expect_equal(statistic(tests, "score", "robust"),
               sum(a * U)^2 / sum((res %*% a)^2), tolerance = 1e-6)
})

test_that("with unknown pairs the score at no effect is the Cox score of the expected dose", {
  d <- global_data()
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  hf <- quorvane::hap_freq(p)
  fit <- quorvane::hap_surv(Surv(time, status) ~ 1, d, p, id = "id", haplotype = "G-T-A-T",
                            freq = hf, resample = 0)
  # expected dose of each person under the pair prior f_a f_b
  k <- match("G-T-A-T", p$haplotypes) - 1L
  prior <- hf$freq[p$pairs[, 1] + 1] * hf$freq[p$pairs[, 2] + 1]
  person <- rep(seq_along(p$npairs), p$npairs)
  d$edose <- drop(rowsum(prior * rowSums(p$pairs == k), person) / rowsum(prior, person))
  at <- coxph(Surv(time, status) ~ edose, d, init = 0, control = coxph.control(iter.max = 0),
              robust = TRUE)
  tests <- quorvane::hap_global_test(fit, type = "score", variance = c("robust", "model"))
  expect_equal(statistic(tests, "score", "model"), at$score, tolerance = 1e-6)
  expect_equal(statistic(tests, "score", "robust"), summary(at)$robscore[["test"]],
               tolerance = 1e-6)
  # and the Wald test is b' V^-1 b of the fit
  all <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "all",
                            resample = 0)
  terms <- grep("^dose", names(coef(all)), value = TRUE)
  wald <- quorvane::hap_global_test(all, type = "wald")
  b <- coef(all)[terms]
  expect_equal(wald$statistic, drop(b %*% solve(vcov(all)[terms, terms], b)))
  expect_equal(wald$df, length(terms))
  expect_gt(length(terms), 2)
})

test_that("summary() and anova() show the global tests", {
  d <- global_data(120)
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            resample = 0)
  tab <- anova(fit)
  expect_s3_class(tab, "anova")
  tests <- quorvane::hap_global_test(fit, type = c("wald", "score"),
                                     variance = c("robust", "model"))
  expect_equal(tab[["Chisq"]], tests$statistic)
  expect_equal(tab[["Pr(>Chisq)"]], tests$p.value)
  out <- capture.output(print(summary(fit)))
  expect_true(any(grepl("Global tests of no haplotype effect", out)))
  expect_error(quorvane::hap_global_test(fit, terms = "nonsense"), "not a term of the fit")
})

test_that("the competing-risks score test is the one-step change from the fit without the haplotype term", {
  d <- global_data(250)
  p <- known_pairs(d)
  risk <- quorvane::hap_additive(p, "G-T-A-T")
  fit <- quorvane::hap_cif(cbind(time, cause) ~ 1, d, p, id = "id", link = "proportional",
                           xdesign = function(x, h) c(baseline = 1),
                           zdesign = function(x, h) risk(x, h), freq = p$start_freq, resample = 0)
  tests <- quorvane::hap_global_test(fit, type = c("wald", "score"))
  expect_equal(statistic(tests, "Wald", "robust"), fit$gamma[[1]]^2 / fit$vcov_gamma[1, 1])
  # The null fit: F(t) = 1 - exp(-exp(A(t))) at every grid time, the weighted
  # incidence (intercept only); one profile step of gamma from 0 there.
  G <- quorvane:::censoring_weights(d$time, d$cause == 0)
  times <- fit$times
  dt <- diff(c(times[1], times))
  Igam <- 0; Ugam <- 0; Ui <- 0
  for (s in seq_along(times)) {
    r0 <- (d$time <= times[s] & d$cause == 1) / pmax(G, 0.001)
    A <- log(-log(1 - mean(r0)))
    m <- exp(-exp(A)) * exp(A)
    r <- r0 - (1 - exp(-exp(A)))
    dA <- sum(m * r) / sum(m^2 * rep(1, nrow(d)))
    C <- sum(m^2 * d$dose)
    Igam <- Igam + dt[s] * (sum(m^2 * d$dose^2) - C^2 / (nrow(d) * m^2))
    Ugam <- Ugam + dt[s] * (sum(m * d$dose * r) - C * dA)
    Ui <- Ui + dt[s] * (m * d$dose * r - C * (m * r) / (nrow(d) * m^2))
  }
  step <- Ugam / Igam
  expect_equal(statistic(tests, "score", "robust"), step^2 / sum((Ui / Igam)^2),
               tolerance = 1e-6)
  expect_error(quorvane::hap_global_test(fit, variance = "model"), "robust variances only")
})

test_that("a stratified fit's tests are those of coxph with the same strata", {
  d <- global_data()
  d$sex <- rep(c("f", "m"), length.out = nrow(d))
  p <- known_pairs(d)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age + strata(sex), d, p, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  tests <- quorvane::hap_global_test(fit, variance = "model")
  cx <- coxph(Surv(time, status) ~ dose + age + strata(sex), d, ties = "breslow")
  null <- coxph(Surv(time, status) ~ age + strata(sex), d, ties = "breslow")
  at <- coxph(Surv(time, status) ~ dose + age + strata(sex), d, ties = "breslow",
              init = c(0, coef(null)), control = coxph.control(iter.max = 0))
  expect_equal(statistic(tests, "Wald", "model"), coef(cx)[["dose"]]^2 / cx$var[1, 1],
               tolerance = 1e-6)
  expect_equal(statistic(tests, "score", "model"), at$score, tolerance = 1e-6)
  expect_error(predict(fit, data.frame(age = 0), type = "survival", dose = 1),
               "stratified fits")
})

test_that("a fit that left out persons with missing values is tested on the persons it used", {
  d <- global_data()
  p <- known_pairs(d)
  gone <- c(3, 17)
  d_na <- d
  d_na$age[gone] <- NA
  fit_na <- quorvane::hap_surv(Surv(time, status) ~ age, d_na, p, id = "id",
                               haplotype = "G-T-A-T", resample = 0)
  fit_cut <- quorvane::hap_surv(Surv(time, status) ~ age, d[-gone, ], p, id = "id",
                                haplotype = "G-T-A-T", resample = 0)
  tests_na <- quorvane::hap_global_test(fit_na, type = c("wald", "score"),
                                        variance = c("robust", "model"))
  tests_cut <- quorvane::hap_global_test(fit_cut, type = c("wald", "score"),
                                         variance = c("robust", "model"))
  expect_equal(tests_na$statistic, tests_cut$statistic, tolerance = 1e-10)
  cx <- coxph(Surv(time, status) ~ dose + age, d[-gone, ], ties = "breslow")
  expect_equal(statistic(tests_na, "Wald", "model"),
               unname(coef(cx)[["dose"]]^2 / vcov(cx)[1, 1]), tolerance = 1e-6)
})
