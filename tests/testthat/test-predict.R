# Predictions with known pairs against the peers: survival curves against
# survfit(coxph) (Breslow, data without ties) with robust bands against the
# influence terms of the Cox fit computed here; linear predictors against
# predict.coxph; the cumulative incidence of an intercept-only fit against
# cmprsk::cuminc.

library(survival)

predict_data <- function(n = 200) {
  d <- hapsurv_untied(n)
  known <- lapply(seq_len(n), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  list(d = d, pairs = quorvane::hap_pairs(pairs = known, min_freq = 0))
}

test_that("predicted survival is survfit(coxph) and its bands the Cox influence terms", {
  x <- predict_data()
  d <- x$d
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow")
  nd <- data.frame(age = c(-10, 5, 0))
  new <- data.frame(dose = 0:2, age = nd$age)
  sf <- survfit(cx, newdata = new)
  pr <- predict(fit, nd, type = "survival", dose = 0:2, se.fit = TRUE, times = sf$time)
  expect_equal(unname(pr$estimate), unname(sf$surv), tolerance = 1e-7)
  # the same curves from given pairs
  other <- names(sort(-fit$freq))[names(sort(-fit$freq)) != "G-T-A-T"][1]
  pairs <- rbind(c(other, other), c("G-T-A-T", other), c("G-T-A-T", "G-T-A-T"))
  expect_equal(predict(fit, nd, type = "survival", pair = pairs, times = sf$time)$estimate,
               pr$estimate, ignore_attr = TRUE)
  # influence of person i on Lambda(t | z) = e^{b'z} Lambda0(t), by hand:
  # e^{b'z} (sum dM_i / S0 + dLambda0/db' eps_i), eps_i the dfbeta residuals
  b <- coef(cx)
  Z <- cbind(d$dose, d$age)
  r <- exp(drop(Z %*% b))
  ev <- sort(d$time[d$status == 1])
  atrisk <- outer(d$time, ev, ">=")
  S0 <- colSums(atrisk * r)
  zbar <- t(crossprod(atrisk * r, Z)) / rep(S0, each = 2)       # 2 x events
  dM <- outer(d$time, ev, "==") * (d$status == 1) - atrisk * r / rep(S0, each = nrow(d))
  eps <- residuals(cx, type = "dfbeta")
  for (j in 1:3) {
    zj <- c(new$dose[j], new$age[j])
    rj <- exp(sum(zj * b))
    base <- t(apply(dM / rep(S0, each = nrow(d)), 1, cumsum))   # n x events
    dL <- apply((zj - zbar) / rep(S0, each = 2), 1, cumsum)     # events x 2
    infl <- rj * (base + eps %*% t(dL))
    se <- sqrt(colSums(infl^2))
    expect_equal(pr$std.err[match(ev, sf$time), j], se, tolerance = 1e-6)
  }
  lower <- pr$estimate * exp(-qnorm(0.975) * pr$std.err)
  expect_equal(pr$lower, lower)
})

test_that("the linear predictor and relative risk are predict.coxph's", {
  x <- predict_data(150)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, x$d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  rob <- coxph(Surv(time, status) ~ dose + age, x$d, ties = "breslow", robust = TRUE)
  nd <- data.frame(age = c(-3, 12))
  lp <- predict(fit, nd, type = "lp", dose = c(2, 0), se.fit = TRUE)
  ref <- predict(rob, data.frame(age = nd$age, dose = c(2, 0)), type = "lp",
                 se.fit = TRUE, reference = "zero")
  expect_equal(unname(lp$fit), unname(ref$fit), tolerance = 1e-7)
  expect_equal(unname(lp$se.fit), unname(ref$se.fit), tolerance = 1e-6)
  # the relative risk with its delta-method standard error
  risk <- predict(fit, nd, type = "risk", dose = c(2, 0), se.fit = TRUE)
  expect_equal(risk$fit, exp(lp$fit))
  expect_equal(risk$se.fit, exp(lp$fit) * lp$se.fit)
  expect_error(predict(fit, nd, type = "lp"), "exactly one of 'pair' and 'dose'")
  expect_error(predict(fit, type = "lp", dose = 1), "'newdata' is needed")
  expect_error(predict(fit, nd, pair = c("G-T-A-T", "nope")), "unknown haplotype 'nope'")
})

test_that("the predicted incidence of an intercept-only fit is cmprsk's cuminc", {
  skip_if_not_installed("cmprsk")
  x <- predict_data(200)
  d <- x$d
  fit <- quorvane::hap_cif(cbind(time, cause) ~ 1, d, x$pairs, id = "id",
                           xdesign = function(x, h) c(baseline = 1), resample = 0)
  pr <- predict(fit, pair = c("A-C-G-T", "A-C-G-T"))
  ci <- cmprsk::timepoints(cmprsk::cuminc(d$time, d$cause, cencode = 0), fit$times)
  expect_equal(pr$estimate[, 1], ci$est["1 1", ], tolerance = 1e-10, ignore_attr = TRUE)
  # robust and Aalen-type standard errors agree closely
  expect_equal(pr$std.err[, 1], sqrt(ci$var["1 1", ]), tolerance = 0.05, ignore_attr = TRUE)
  expect_true(all(pr$lower <= pr$estimate & pr$estimate <= pr$upper))
})

test_that("predicted incidence with a haplotype effect moves with the dose", {
  x <- predict_data(200)
  risk <- quorvane::hap_additive(x$pairs, "G-T-A-T")
  fit <- quorvane::hap_cif(cbind(time, cause) ~ 1, x$d, x$pairs, id = "id", link = "proportional",
                           xdesign = function(x, h) c(baseline = 1),
                           zdesign = function(x, h) risk(x, h), resample = 0)
  pr <- predict(fit, dose = 0:2, haplotype = "G-T-A-T")
  # proportional link: cloglog F(t | dose) = b(t) + gamma * dose
  cll <- log(-log(1 - pr$estimate))
  expect_equal(cll[, 3] - cll[, 1], rep(2 * fit$gamma[[1]], nrow(cll)), tolerance = 1e-8)
  expect_equal(colnames(pr$estimate), c("dose 0", "dose 1", "dose 2"))
})
