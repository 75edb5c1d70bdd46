# The grid of hap_cif() and what predict() and augment() make of it: the
# default grid against cmprsk::cuminc at every time, the values between and
# before grid times, the designs built from `haplotype =`, the replicate
# count, and the tidy tables.

data(hapsurv)
d <- hapsurv
# the true pairs, one per person: an intercept-only fit is then Aalen-Johansen
known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
names(known) <- d$id
pk <- hap_pairs(pairs = known, min_freq = 0)
pg <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
ev <- sort(unique(d$time[d$cause == 1]))
one_pair <- c("A-C-G-T", "A-C-G-T")

test_that("the default grid holds every event time of the cause from the first", {
  fit <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", resample = 0)
  expect_identical(fit$times, ev)
  expect_identical(fit$grid$kind, "events")
  ev2 <- sort(unique(d$time[d$cause == 2]))
  expect_identical(hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", cause = 2,
                           resample = 0)$times, ev2)
  # above max(100, 1e6 / n) event times the grid keeps that many, first and
  # last included; times = "events" keeps them all
  set.seed(3)
  n <- 2e4
  resp <- list(time = round(rexp(n), 5), status = rep_len(c(1L, 2L, 0L), n), cause = 1L)
  all_ev <- sort(unique(resp$time[resp$status == 1]))
  thin <- cif_grid(NULL, resp)
  expect_identical(attr(thin, "kind"), "thinned")
  expect_length(thin, 100)
  expect_true(all(thin %in% all_ev))
  expect_equal(range(thin), range(all_ev))
  expect_length(cif_grid("events", resp), length(all_ev))
  # at 1000 persons the limit is 1000, above their event times
  small <- lapply(resp, function(v) if (length(v) > 1) v[1:1000] else v)
  expect_identical(attr(cif_grid(NULL, small), "kind"), "events")
  expect_length(cif_grid(NULL, small), length(unique(small$time[small$status == 1])))
  expect_error(cif_grid("all", resp), "'times' must be \"events\" or a numeric vector")
})

test_that("the intercept-only additive fit is cmprsk's cuminc at and between all event times", {
  skip_if_not_installed("cmprsk")
  expect_gt(sum(duplicated(d$time[d$cause == 1])), 10)
  fit <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", resample = 0)
  mid <- (ev[-1] + ev[-length(ev)]) / 2
  at <- sort(c(0, ev[1] / 2, ev, mid, max(d$time)))
  expect_no_message(pr <- predict(fit, pair = one_pair, times = at))
  aj <- cmprsk::timepoints(cmprsk::cuminc(d$time, d$cause, cencode = 0), at)$est["1 1", ]
  expect_equal(pr$estimate[, 1], unname(aj), tolerance = 1e-8)
  expect_identical(pr$estimate[at < ev[1], 1], c(0, 0))
  expect_identical(pr$std.err[at < ev[1], 1], c(0, 0))
  expect_output(print(fit), "179 grid times from 0.03")
  expect_no_match(capture.output(print(fit)), "carried forward")
})

test_that("a grid that skips event times is said so; times before it are 0 or NA", {
  grid <- ev[seq(20, length(ev), by = 10)]
  fit <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = grid, resample = 0)
  full <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", resample = 0)
  # a time just before a grid time, with events since the previous grid time
  t_between <- grid[3] - 1e-6
  expect_message(pr <- predict(fit, pair = one_pair, times = c(grid, t_between)),
                 "takes the value at the previous grid time")
  expect_equal(pr$estimate[length(grid) + 1, 1], pr$estimate[2, 1])
  expect_equal(pr$estimate[seq_along(grid), 1],
               predict(full, pair = one_pair, times = grid)$estimate[, 1])
  # exactly one message for many such times
  msgs <- 0
  withCallingHandlers(predict(fit, pair = one_pair, times = grid[-1] - 1e-6),
                      message = function(m) { msgs <<- msgs + 1; invokeRestart("muffleMessage") })
  expect_equal(msgs, 1)
  # the grid times themselves, and times with no event since the grid time, are silent
  expect_no_message(predict(fit, pair = one_pair, times = grid))
  expect_warning(early <- predict(fit, pair = one_pair, times = c(ev[1] / 2, ev[5])),
                 "1 of the times lie before the first grid time")
  expect_identical(early$estimate[, 1], c(0, NA))
  expect_identical(early$std.err[, 1], c(0, NA))
})

test_that("a thinned default grid is said so in print", {
  fit <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = ev[seq(1, 179, by = 2)],
                 resample = 0)
  fit$grid <- list(kind = "thinned", late = FALSE)
  expect_output(print(fit), "Grid thinned to 90 of the 179 event times .* carried forward")
  expect_output(print(summary(fit)), "carried forward")
})

test_that("the proportional link with time-varying effects starts the default grid later", {
  risk <- hap_additive(pg, "G-T-A-T")
  fit <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", link = "proportional",
                 xdesign = function(x, h) c(baseline = 1, risk(x, h)), resample = 0)
  all_ev <- sort(d$time[d$cause == 1])
  expect_identical(fit$times[1], all_ev[ceiling(0.1 * length(all_ev))])
  expect_true(fit$converged)
  expect_output(print(fit), "times = \"events\" starts at the first event")
  # with the baseline alone it starts at the first event
  expect_identical(hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", link = "proportional",
                           resample = 0)$times, ev)
})

test_that("predicted bands are the delta method on the fit's robust variance", {
  risk <- hap_additive(pg, "G-T-A-T")
  xd <- function(x, h) c(baseline = 1, risk(x, h), age = (x[["age"]] - 50) / 10)
  fit <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", xdesign = xd,
                 times = ev[seq(10, 170, by = 20)], resample = 0)
  for (link in c("additive", "proportional")) {
    if (link == "proportional")
      fit <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", xdesign = xd, link = link,
                     times = ev[seq(30, 170, by = 20)], resample = 0)
    pr <- suppressMessages(predict(fit, data.frame(age = c(40, 70)), dose = c(0, 2),
                                   haplotype = "G-T-A-T", times = fit$times[c(2, 5, 7)]))
    for (k in 1:3) {
      s <- c(2, 5, 7)[k]
      V <- vcov(fit, time = fit$times[s])
      for (j in 1:2) {
        x <- c(1, c(0, 2)[j], (c(40, 70)[j] - 50) / 10)
        lp <- sum(x * fit$coefficients[s, ])
        slope <- if (link == "additive") exp(-lp) else exp(-exp(lp)) * exp(lp)
        expect_equal(unname(pr$std.err[k, j]), slope * sqrt(drop(x %*% V %*% x)), tolerance = 1e-10,
                     info = link)
      }
    }
  }
})

test_that("'haplotype' and 'coding' build the dose design as for hap_surv", {
  for (coding in c("additive", "dominant")) {
    code <- if (coding == "additive") hap_additive(pg, "G-T-A-T") else hap_dominant(pg, "G-T-A-T")
    a <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", haplotype = "G-T-A-T",
                 coding = coding, times = ev[seq(10, 170, by = 20)], resample = 0)
    b <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id",
                 xdesign = function(x, h) c("(baseline)" = 1),
                 zdesign = function(x, h) c(code(x, h), x), times = ev[seq(10, 170, by = 20)],
                 resample = 0)
    expect_equal(a$gamma, b$gamma, info = coding)
    expect_equal(a$vcov_gamma, b$vcov_gamma, info = coding)
    expect_equal(a$coefficients, b$coefficients, info = coding)
    # the global tests refit the model without the haplotype term
    for (type in c("wald", "score"))
      expect_equal(hap_global_test(a, type = type)$statistic,
                   hap_global_test(b, type = type)$statistic, info = type)
  }
  expect_named(a$gamma, c("dominant(G-T-A-T)", "age"))
  expect_error(hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", haplotype = "G-T-A-T",
                       zdesign = function(x, h) 1), "either 'zdesign' or 'haplotype'")
  expect_error(hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", haplotype = "G-T-A-T",
                       matched = TRUE), "matched couples need 'zdesign'")
  expect_error(hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", haplotype = "G-T-A-T",
                       coding = "codominant"), "'coding' must be one of")
})

test_that("'resample' counts the replicates; 'nsim' is their number plus one, with a message", {
  grid <- ev[seq(10, 170, by = 20)]
  set.seed(4)
  a <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = grid, resample = 30)
  set.seed(4)
  expect_message(b <- hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = grid, nsim = 31),
                 "'nsim' is deprecated; use 'resample'.*resample = 30")
  expect_equal(b$tests, a$tests)
  expect_equal(dim(a$sim_process)[3], 30)
  expect_output(print(a), "30 replicates")
  expect_false(hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = grid,
                       resample = 0)$resampled)
  expect_error(suppressMessages(hap_cif(cbind(time, cause) ~ 1, d, pk, id = "id", times = grid,
                                        resample = 10, nsim = 5)), "give the replicates once")
})

test_that("tidy() gives a tibble; augment() the persons' fitted incidence and residual", {
  skip_if_not_installed("tibble")
  fit <- hap_cif(cbind(time, cause) ~ age, d, pg, id = "id", haplotype = "G-T-A-T",
                 times = ev[seq(10, 170, by = 20)], resample = 0)
  expect_s3_class(tidy(fit), "tbl_df")
  expect_s3_class(tidy(fit, type = "time-varying"), "tbl_df")
  t5 <- fit$times[5]
  aug <- suppressMessages(augment(fit, time = t5))
  expect_s3_class(aug, "tbl_df")
  expect_identical(aug$id, d$id)
  # each person's incidence: the pair predictions weighted by f_a f_b
  f <- fit$freq
  for (i in c(1, 7, 50)) {
    p <- pg$pairs[sum(pg$npairs[seq_len(i - 1)]) + seq_len(pg$npairs[i]), , drop = FALSE]
    lab <- matrix(pg$haplotypes[p + 1], ncol = 2)
    pr <- predict(fit, d[rep(i, nrow(lab)), "age", drop = FALSE], pair = lab, times = t5,
                  se.fit = FALSE)
    w <- f[p[, 1] + 1] * f[p[, 2] + 1]
    expect_equal(aug$.fitted[i], unname(sum(w * pr$estimate[1, ]) / sum(w)))
    event <- d$time[i] <= t5 && d$cause[i] == 1
    expect_equal(aug$.resid[i], unname(event / fit$Gcens[i] - aug$.fitted[i]))
  }
  expect_error(augment(fit, newdata = d), "'newdata' is not taken")
})
