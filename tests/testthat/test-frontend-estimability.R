# Terms the data cannot carry: functions of time only are refused by name
# (Cox regression gives them NA and fits the rest: the rest is the same fit);
# model-based standard errors beside the robust ones, equal to coxph's
# se(coef) with known pairs; warnings for terms with few expected carriers
# among the events, drifting coefficients and standard errors far apart;
# variances that cannot be estimated are NA, never 0.

library(survival)

cohort <- function(n = 200) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  d$group <- rep(1:2, length.out = n)
  d
}
known_pairs <- function(d) {
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  quorvane::hap_pairs(pairs = known, min_freq = 0)
}
# Follow-up split at two event-time quantiles; 'late' flags the bands after
# the first cut: the same value for everyone at risk at each event time.
split_cohort <- function(d) {
  cuts <- stats::quantile(d$time[d$status == 1], c(0.3, 0.6), names = FALSE)
  s <- survSplit(Surv(time, status) ~ ., d, cut = cuts, episode = "band")
  s$late <- as.numeric(s$band >= 2)
  s$band3 <- as.numeric(s$band == 3)
  s$late_age <- s$late * s$age              # varies within risk sets
  s
}
collect_warnings <- function(expr) {
  said <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = said)
}

test_that("terms that are functions of time only are refused by name; the rest is coxph's fit", {
  d <- cohort()
  p <- known_pairs(d)
  s <- split_cohort(d)
  cases <- list(
    list(rhs = "age + late", flat = "late", strata = FALSE),
    list(rhs = "age + late + band3", flat = c("late", "band3"), strata = FALSE),
    list(rhs = "age + late + strata(group)", flat = "late", strata = TRUE),
    list(rhs = "age + late_age", flat = character(0), strata = FALSE),
    list(rhs = "age + late_age + strata(group)", flat = character(0), strata = TRUE))
  for (case in cases) {
    f <- stats::as.formula(paste("Surv(tstart, time, status) ~", case$rhs))
    cox <- coxph(stats::update(f, ~ dose + .), s, ties = "breslow", cluster = id)
    # coxph's NA terms are exactly the refused ones
    expect_identical(names(which(is.na(coef(cox)))), case$flat, info = case$rhs)
    fit <- function(formula) quorvane::hap_surv(formula, s, p, id = "id", haplotype = "G-T-A-T",
                                                freq = p$start_freq, resample = 0)
    if (length(case$flat)) {
      pattern <- paste0("hap_surv: the terms? ", paste0("'", case$flat, "'", collapse = ", "),
                        " takes? the same value for everyone at risk at every event time")
      expect_error(fit(f), pattern, info = case$rhs)
      expect_equal(live_blocks(), 0)
      kept <- stats::update(f, stats::as.formula(paste("~ . -", paste(case$flat, collapse = " - "))))
      rest <- fit(kept)
    } else {
      rest <- fit(f)
    }
    expect_equal(unname(coef(rest)), unname(coef(cox)[!is.na(coef(cox))]), tolerance = 1e-7,
                 info = case$rhs)
    expect_equal(unname(rest$coefficients[, "robust se"]),
                 unname(sqrt(diag(cox$var))[!is.na(coef(cox))]), tolerance = 1e-6, info = case$rhs)
  }
  # with the pairs unknown and the frequencies estimated the term is refused all the same
  g <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  expect_error(quorvane::hap_surv(Surv(tstart, time, status) ~ age + late, s, g, id = "id",
                                  haplotype = "G-T-A-T", resample = 0), "the term 'late' takes")
  # a value carried only by a person censored before the first event
  only <- transform(d, time = replace(time, 1, min(time[status == 1]) / 2), status = replace(status, 1, 0),
                    first = as.numeric(seq_len(nrow(d)) == 1))
  expect_error(quorvane::hap_surv(Surv(time, status) ~ age + first, only, p, id = "id",
                                  haplotype = "G-T-A-T", resample = 0), "the term 'first' takes")
  expect_equal(live_blocks(), 0)
})

test_that("the model-based standard error is coxph's se(coef), shown beside the robust one", {
  d <- cohort()
  p <- known_pairs(d)
  cox <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", robust = TRUE)
  for (method in c("simple", "records")) {
    fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                              freq = p$start_freq, resample = 0, method = method)
    expect_identical(colnames(fit$coefficients), c("coef", "se(coef)", "robust se", "z", "p"))
    expect_equal(unname(fit$coefficients[, "se(coef)"]), unname(sqrt(diag(cox$naive.var))),
                 tolerance = 1e-7, info = method)
    expect_equal(unname(fit$coefficients[, "robust se"]), unname(sqrt(diag(cox$var))),
                 tolerance = 1e-6, info = method)
    td <- generics::tidy(fit)
    expect_equal(td$std.error.model, unname(sqrt(diag(cox$naive.var))), tolerance = 1e-7)
    expect_equal(td$std.error, unname(sqrt(diag(cox$var))), tolerance = 1e-6)
    for (shown in list(capture.output(print(fit)), capture.output(print(summary(fit))))) {
      header <- grep("se\\(coef\\) +robust se", shown, value = TRUE)
      expect_length(header, 1L)
      row <- strsplit(trimws(grep("^age ", shown, value = TRUE)[1]), " +")[[1]]
      expect_equal(as.numeric(row[3:4]), unname(c(sqrt(cox$naive.var[2, 2]), sqrt(cox$var[2, 2]))),
                   tolerance = 1e-3)
    }
  }
})

test_that("standard errors far apart are warned of, with the ratio coxph gives", {
  # recurrent events with a strong shared frailty: the per-person robust
  # variance of a person-level covariate is several times the model's
  set.seed(11)
  n <- 100
  x <- rnorm(n); w <- rgamma(n, 1 / 8, 1 / 8)
  rows <- list()
  for (i in seq_len(n)) {
    t <- 0
    repeat {
      gap <- rexp(1, 0.3 * w[i] * exp(0.5 * x[i]))
      if (t + gap > 10) { rows[[length(rows) + 1]] <- c(i, t, 10, 0); break }
      rows[[length(rows) + 1]] <- c(i, t, t + gap, 1)
      t <- t + gap
    }
  }
  r <- as.data.frame(do.call(rbind, rows))
  names(r) <- c("person", "start", "stop", "status")
  r$x <- x[r$person]
  r$id <- paste0("q", r$person)
  haps <- c("A", "B", "C")
  h <- matrix(sample(haps, 2 * n, replace = TRUE, prob = c(0.5, 0.3, 0.2)), n)
  pk <- quorvane::hap_pairs(pairs = stats::setNames(lapply(seq_len(n), function(i) h[i, , drop = FALSE]),
                                                     paste0("q", seq_len(n))), min_freq = 0)
  r$dose <- rowSums(h == "B")[r$person]
  cox <- coxph(Surv(start, stop, status) ~ dose + x, r, ties = "breslow", cluster = id)
  ratio <- stats::setNames(sqrt(diag(cox$var)) / sqrt(diag(cox$naive.var)), names(coef(cox)))
  expect_gt(ratio[["x"]], 3)
  out <- collect_warnings(quorvane::hap_surv(Surv(start, stop, status) ~ x, r, pk, id = "id",
                                             haplotype = "B", freq = pk$start_freq, resample = 0))
  apart <- grep("model-based and robust standard errors of", out$warnings, value = TRUE)
  expect_length(apart, 1L)
  expect_match(apart, "'x'", fixed = TRUE)
  expect_match(apart, format(signif(ratio[["x"]], 3)), fixed = TRUE)
  expect_equal(unname(coef(out$value)), unname(coef(cox)), tolerance = 1e-7)
})

test_that("terms with few expected carriers among the events are named; a drifting one is blamed", {
  d <- cohort(300)
  p <- known_pairs(d)
  carrier <- d$hap1 == "A-T-G-T" & d$hap2 == "A-T-G-T"
  fit <- function(data, ...)
    collect_warnings(quorvane::hap_surv(Surv(time, status) ~ age, data, p, id = "id",
                                        haplotype = "A-T-G-T", coding = "recessive",
                                        freq = p$start_freq, resample = 0, ...))
  # known pairs: the expected carriers among the events are counted exactly
  few <- fit(d)
  n_carriers <- sum(carrier & d$status == 1)
  expect_lt(n_carriers, 5)
  expect_true(any(grepl(sprintf("fewer than 5 expected carriers among the events for 'recessive\\(A-T-G-T\\)' \\(%d expected carriers among the %d events\\)",
                                n_carriers, sum(d$status)), few$warnings)))
  expect_false(any(grepl("cannot be estimated", few$warnings)))
  # a summary refits the model for its score test and repeats none of it
  expect_silent(summary(few$value))
  # no events among the carriers: coxph calls the coefficient infinite
  none <- transform(d, status = replace(status, carrier, 0L))
  expect_warning(coxph(Surv(time, status) ~ carrier + age, none, ties = "breslow"),
                 "coefficient may be infinite")
  drift <- fit(none)
  blamed <- grep("cannot be estimated", drift$warnings, value = TRUE)
  expect_length(blamed, 1L)
  expect_match(blamed, sprintf("the coefficient of 'recessive(A-T-G-T)' (0 expected carriers among the %d events)",
                               sum(none$status)), fixed = TRUE)
  expect_match(blamed, "monotone likelihood", fixed = TRUE)
  expect_false(drift$value$converged)
  # unknown pairs, frequencies estimated: the lost frequency variances are
  # traced to the coefficient; its expected carriers among the events from
  # each person's pair probabilities given the genotype
  g <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  out <- collect_warnings(quorvane::hap_surv(Surv(time, status) ~ age, d, g, id = "id",
                                             haplotype = "G-T-G-C", coding = "recessive",
                                             resample = 0))
  rare <- out$value
  said <- out$warnings
  f <- rare$freq[g$haplotypes]
  owner <- rep(seq_along(g$npairs), g$npairs)
  prior <- f[g$pairs[, 1] + 1] * f[g$pairs[, 2] + 1]
  homozygous <- g$pairs[, 1] == g$pairs[, 2] & g$haplotypes[g$pairs[, 1] + 1] == "G-T-G-C"
  p_carrier <- tapply(prior * homozygous, owner, sum) / tapply(prior, owner, sum)
  expected <- sum(p_carrier[d$status[match(g$persons, d$id)] == 1])
  expect_lt(expected, 1)
  # the lost variances, the frequencies' among them: one warning of the
  # fit's report (the inversion of the last step), naming the coefficient
  expect_true(any(grepl("the variances built on the last iteration are undefined", said) &
                  grepl("for 'recessive(G-T-G-C)'", said, fixed = TRUE)))
  expect_true(any(grepl(sprintf("the coefficient of 'recessive(G-T-G-C)' (%s expected carriers among the %d events) cannot be estimated",
                                format(signif(expected, 2)), sum(d$status)), said, fixed = TRUE)))
  expect_equal(live_blocks(), 0)
})

test_that("variances that cannot be estimated are NA, never 0, in every vcov type", {
  d <- cohort(300)
  p <- known_pairs(d)
  none <- transform(d, status = replace(status, d$hap1 == "A-T-G-T" & d$hap2 == "A-T-G-T", 0L))
  fit <- suppressWarnings(quorvane::hap_surv(Surv(time, status) ~ age, none, p, id = "id",
                                             haplotype = "A-T-G-T", coding = "recessive",
                                             resample = 0))
  for (type in c("robust", "sandwich", "inverse")) {
    V <- vcov(fit, type = type, all = TRUE)
    expect_false(any(diag(V) == 0, na.rm = TRUE), info = type)
    expect_true(all(is.na(V[is.na(diag(V)), ])), info = type)
  }
  expect_true(all(is.na(diag(vcov(fit, type = "inverse", all = TRUE)))))
  # a frequency fit: both types, the model-based one near the robust one for
  # a model that holds
  g <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  hf <- quorvane::hap_freq(g)
  robust <- vcov(hf)
  model <- vcov(hf, type = "inverse")
  expect_false(isTRUE(all.equal(model, robust)))
  expect_equal(sqrt(diag(model)), sqrt(diag(robust)), tolerance = 0.25)
  expect_true(all(eigen(model, symmetric = TRUE, only.values = TRUE)$values > -1e-12))
})
