# The survival package's conventions in hap_surv(): na.action and subset,
# predict() without new data, survfit() curves, augment() and tidy(), checked
# against coxph()/survfit() with every pair known; and a fit saved with
# saveRDS() used in a new R session.

library(survival)

known_data <- function(n = 200, untied = TRUE) {
  d <- hapsurv_untied(n)
  if (!untied) d$time <- round(d$time, 1)
  known <- lapply(seq_len(n), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  list(d = d, pairs = quorvane::hap_pairs(pairs = known, min_freq = 0))
}

test_that("na.action drops whole persons and subset selects rows, as in coxph", {
  x <- known_data(160, untied = FALSE)
  d <- x$d
  d$age[c(4, 20)] <- NA
  # a person with two records, one of them incomplete, is dropped whole
  long <- rbind(transform(d[1:160, ], start = 0), transform(d[7, ], start = d$time[7] / 2))
  long$time[7] <- d$time[7] / 2; long$status[7] <- 0
  long$time[161] <- d$time[7]
  long$age[161] <- NA
  cases <- list(
    list(data = d, subset = NULL, cox = d, dropped = c("P004", "P020")),
    list(data = d, subset = quote(time > 0.5), cox = d[d$time > 0.5, ], dropped = c("P004", "P020")),
    list(data = long, subset = NULL, cox = long[-c(4, 7, 20, 161), ],
         dropped = c("P004", "P007", "P020")))
  for (cs in cases) {
    form <- if (identical(cs$data, long)) Surv(start, time, status) ~ age else Surv(time, status) ~ age
    fit <- eval(bquote(quorvane::hap_surv(.(form), cs$data, x$pairs, id = "id",
                                          haplotype = "G-T-A-T", resample = 0,
                                          subset = .(cs$subset))))
    cox_form <- if (identical(cs$data, long)) Surv(start, time, status) ~ dose + age
                else Surv(time, status) ~ dose + age
    cx <- coxph(cox_form, cs$cox, ties = "breslow", robust = TRUE, id = id)
    expect_equal(unname(coef(fit)), unname(coef(cx)), tolerance = 1e-6)
    expect_equal(unname(sqrt(diag(vcov(fit)))), unname(sqrt(diag(vcov(cx)))), tolerance = 1e-5)
    expect_equal(attr(fit$na.action, "persons"), cs$dropped)
    expect_s3_class(fit$na.action, "omit")
    expect_setequal(names(fit$na.action), rownames(cs$data)[cs$data$id %in% cs$dropped])
    expect_equal(fit$npersons, length(setdiff(cs$cox$id, cs$dropped)))
    expect_output(print(fit), sprintf("%d persons left out for missing values", length(cs$dropped)))
  }
  expect_error(quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                                  haplotype = "G-T-A-T", resample = 0, na.action = na.fail),
               "'data' has a missing value in 'age' \\(row 4\\)")
  expect_error(quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                                  haplotype = "G-T-A-T", resample = 0, subset = weight > 1),
               "'subset' cannot be evaluated in 'data'")
})

test_that("predict() without newdata gives each row's lp, risk and expected events", {
  x <- known_data(150, untied = FALSE)
  d <- x$d
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", robust = TRUE)
  for (ty in c("lp", "risk", "expected"))
    expect_equal(unname(predict(fit, type = ty, reference = "sample")), unname(predict(cx, type = ty)),
                 tolerance = 1e-6, label = ty)
  lp <- predict(fit, type = "lp", se.fit = TRUE)
  ref <- predict(cx, type = "lp", se.fit = TRUE, reference = "zero")
  expect_equal(unname(lp$fit), unname(ref$fit), tolerance = 1e-6)
  expect_equal(unname(lp$se.fit), unname(ref$se.fit), tolerance = 1e-5)
  expect_named(lp$fit, rownames(d))
  # unphased persons: the mean of z(h)'beta over the compatible pairs, weighed
  # by f_a f_b under the fitted frequencies, computed here from the pair list
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  amb <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            resample = 0)
  f <- amb$freq
  h <- matrix(names(f)[p$pairs + 1L], ncol = 2)
  who <- rep(p$persons, p$npairs)
  w <- f[h[, 1]] * f[h[, 2]]
  zb <- (h[, 1] == "G-T-A-T") + (h[, 2] == "G-T-A-T")
  by_hand <- c(tapply(w * zb, who, sum) / tapply(w, who, sum))
  expect_equal(unname(predict(amb, type = "lp")),
               unname(coef(amb)[1] * by_hand[d$id] + coef(amb)[2] * d$age), tolerance = 1e-10)
  expect_equal(unname(predict(amb, type = "expected")),
               unname(d$status - residuals(amb)[d$id]), tolerance = 1e-10)
})

test_that("survfit() gives survfit(coxph)'s curves, with the robust bands of predict()", {
  x <- known_data(200)
  d <- x$d
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", robust = TRUE)
  nd <- data.frame(age = c(-5, 0, 5))
  s1 <- survfit(fit, newdata = nd, dose = 0:2)
  s2 <- survfit(cx, newdata = transform(nd, dose = 0:2))
  expect_s3_class(s1, "survfit")
  for (k in c("time", "n.risk", "n.event", "n.censor", "surv", "cumhaz"))
    expect_equal(unname(s1[[k]]), unname(s2[[k]]), tolerance = 1e-7, label = k)
  pr <- predict(fit, nd, type = "survival", dose = 0:2, se.fit = TRUE, times = s1$time)
  expect_equal(unname(s1$std.err), unname(pr$std.err))
  expect_equal(unname(s1$lower), unname(pr$lower))
  expect_equal(s1$n, 200L)
  # survival's own methods work on it
  sm <- summary(s1, times = c(1, 3))
  expect_equal(unname(sm$surv), unname(summary(s2, times = c(1, 3))$surv), tolerance = 1e-7)
  expect_equal(unname(quantile(s1, 0.5)$quantile), unname(quantile(s2, 0.5)$quantile))
  # the baseline: the curve of z = 0, exp(-A(t)), its band from A's influence terms
  b1 <- survfit(fit)
  b2 <- survfit(cx, newdata = data.frame(age = 0, dose = 0))
  expect_equal(b1$surv, b2$surv, tolerance = 1e-7)
  A <- c(0, fit$cumulative[["(baseline)"]])[findInterval(b1$time, fit$times) + 1L]
  expect_equal(-log(b1$surv), A)
  expect_equal(b1$std.err, unname(predict(fit, data.frame(age = 0), type = "cumhaz", dose = 0,
                                          se.fit = TRUE, times = b1$time)$std.err[, 1]))
})

test_that("augment() and tidy() give the fitted rows and the coefficients, as tibbles", {
  skip_if_not_installed("tibble")
  x <- known_data(120)
  d <- x$d
  d$age[5] <- NA
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow")
  au <- generics::augment(fit, se_fit = TRUE)
  expect_s3_class(au, "tbl_df")
  expect_equal(au$id, d$id[-5])
  expect_equal(au$.fitted, unname(predict(cx, type = "lp", reference = "zero")), tolerance = 1e-6)
  expect_equal(au$.resid, unname(residuals(cx, type = "martingale")), tolerance = 1e-6)
  nd <- generics::augment(fit, newdata = data.frame(age = c(-1, 1)), dose = 2, type.predict = "risk")
  expect_equal(nd$.fitted, unname(predict(fit, data.frame(age = c(-1, 1)), dose = 2, type = "risk")))
  td <- generics::tidy(fit)
  expect_s3_class(td, "tbl_df")
  expect_equal(td$estimate, unname(coef(cx)), tolerance = 1e-6)
})

test_that("a saved fit prints, plots and predicts in a new R session", {
  skip_if_not_installed("callr")
  x <- known_data(120)
  d <- x$d
  path <- withr::local_tempfile(fileext = ".rds")
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id",
                            haplotype = "G-T-A-T", resample = 20)
  # a design of the user's workspace: saved without the objects it uses there
  assign("qv_dose", quorvane::hap_additive(x$pairs, "G-T-A-T"), envir = globalenv())
  withr::defer(rm("qv_dose", envir = globalenv()))
  zdes <- function(x, h) c(qv_dose(x, h), x[["age"]])
  environment(zdes) <- globalenv()
  own <- quorvane::hap_surv(Surv(time, status) ~ age, d, x$pairs, id = "id", zdesign = zdes,
                            resample = 0)
  saveRDS(list(fit = fit, own = own), path)
  here <- predict(fit, data.frame(age = 0), type = "survival", dose = 0:2, se.fit = TRUE,
                  times = c(1, 2))
  there <- callr::r(function(path, lib) {
    .libPaths(c(lib, .libPaths()))
    fits <- readRDS(path)
    library(quorvane)
    printed <- utils::capture.output(print(fits$fit), summary(fits$fit))
    grDevices::pdf(NULL); plot(fits$fit); grDevices::dev.off()
    list(printed = printed,
         curves = predict(fits$fit, data.frame(age = 0), type = "survival", dose = 0:2,
                          se.fit = TRUE, times = c(1, 2)),
         lp = predict(fits$fit, type = "lp"),
         own = tryCatch(predict(fits$own, data.frame(age = 0), dose = 1, haplotype = "G-T-A-T"),
                        error = conditionMessage))
  }, list(path = path, lib = .libPaths()[1]))
  expect_equal(there$curves, here)
  expect_equal(there$lp, predict(fit, type = "lp"))
  expect_true(any(grepl("dose\\(G-T-A-T\\)", there$printed)))
  expect_match(there$own, "'zdesign' of the fit uses 'qv_dose', not found where it was defined")
})
