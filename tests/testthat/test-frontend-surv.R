# The survival fit through the front end: equal to a direct entry call, to
# Cox regression when the pairs are known, and the same through both entries.

library(survival)

example_data <- function(n = 120) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d
}
genotype_pairs <- function(d) quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)

test_that("hap_surv equals a direct call of the simple entry on the same data", {
  d <- example_data()
  d$time <- d$time + seq_len(nrow(d)) * 1e-5          # distinct times
  p <- genotype_pairs(d)
  dose <- quorvane::hap_additive(p, "G-T-A-T")
  zdes <- function(x, h) c(dose(x, h), x[["age"]])
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", zdesign = zdes,
                            resample = 0)
  # By hand: persons sorted by time, pair list in that order, one jump per event.
  o <- order(d$time)
  ends <- cumsum(p$npairs); starts <- ends - p$npairs + 1L
  rows <- unlist(lapply(o, function(i) starts[i]:ends[i]))
  n <- nrow(d); K <- length(p$haplotypes) - 1L; ev <- which(d$status[o] == 1)
  nT <- length(ev) + 1L; np <- 2L + K
  env <- new.env()
  env$xd <- function(x, h) 1
  env$zd <- function(z, h) c(sum(h == match("G-T-A-T", p$haplotypes) - 1), z[1])
  start <- log(p$start_freq[1:K] / p$start_freq[K + 1])
  out <- call_entry("simplehaplosurvdes", c(0, d$time[o][ev]), nT, as.double(d$age[o]), n, 1L,
    as.double(d$age[o]), n, 1L, n, 0, 0, c(0, 0), 30L, double(2 * nT), double(2 * nT), 1,
    double(np^2), double(np^2), 0L, 0L, 1L, double(2 * nT), double(np^2), double(2), double(2),
    double(nT * (np + 1)), double(2), double(nT * 2 * 49), 0L, as.integer(ev - 1L), 0L,
    double(np), double(nT * n), 0, 0L, 0L, K + 1L, as.integer(t(p$pairs[rows, ])),
    p$npairs[o], as.double(start), 0L, 0L, 2L, 1L, double(n), 0L, 0L, 0L, 0L, 0L, 0L, 1, double(np),
    0, 0, quote(xd(x, h)), quote(zd(z, h)), env, as.double(diag(K)), as.double(start), K,
    double(K + 1), 1, 1, 0L)
  expect_equal(unname(fit$theta), out[[53]])
  expect_equal(unname(c(fit$vcov)), out[[23]])
  expect_equal(fit$cumulative[[2]], matrix(out[[14]], nT)[, 2])
  expect_equal(unname(fit$freq), out[[62]])
  expect_equal(live_blocks(), 0)
})

test_that("with known pairs the fit is Cox regression (Breslow), tied events together", {
  d <- example_data(200)
  expect_gt(sum(duplicated(d$time[d$status == 1])), 5)
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  p <- quorvane::hap_pairs(pairs = known, min_freq = 0)
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  for (freq in list(NULL, p$start_freq)) {
    fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                              freq = freq, resample = 0, method = "simple")
    expect_identical(fit$ties, "breslow")
    expect_identical(fit$tie_shift, "breslow")
    expect_equal(fit$nevents, sum(d$status))
    expect_equal(fit$times[-1], sort(unique(d$time[d$status == 1])))
    cx <- coxph(Surv(time, status) ~ dose + age, d, ties = "breslow", robust = TRUE)
    expect_equal(unname(coef(fit)), unname(coef(cx)), tolerance = 1e-7)
    expect_equal(unname(vcov(fit)), unname(cx$var), tolerance = 1e-6)
    base <- basehaz(cx, centered = FALSE)
    A <- stats::stepfun(fit$cumulative$time[-1], c(0, fit$cumulative[[2]][-1]))
    expect_equal(A(base$time), base$hazard, tolerance = 1e-6)
  }
  expect_output(print(summary(fit)), "Tied event times count together \\(Breslow\\)")
})

test_that("the record-table entry gives the same fit, also with follow-up split into records", {
  d <- example_data()
  p <- genotype_pairs(d)
  simple <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                               haplotype = "G-T-A-T", resample = 0)
  records <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                                haplotype = "G-T-A-T", resample = 0, method = "records")
  expect_equal(simple$entry, "simplehaplosurvdes")
  expect_equal(records$entry, "haplosurvdes")
  expect_equal(coef(records), coef(simple))
  expect_equal(records$vcov, simple$vcov)
  expect_equal(records$cumulative, simple$cumulative)
  # Each follow-up longer than 1 split at 1 (records deliberately in reverse).
  long <- d$time > 1
  first <- transform(d[long, ], start = 0, stop = 1, status = 0)
  second <- transform(d[long, ], start = 1, stop = time)
  whole <- transform(d[!long, ], start = 0, stop = time)
  split <- rbind(second, first, whole)
  fit <- quorvane::hap_surv(Surv(start, stop, status) ~ age, split, p, id = "id",
                            haplotype = "G-T-A-T", resample = 0)
  expect_equal(fit$nrecords, nrow(split))
  expect_equal(coef(fit), coef(simple))
  expect_equal(fit$cumulative, simple$cumulative)
})

test_that("resampling tests give shares of replicates, and plots are drawn", {
  d <- example_data()
  p <- genotype_pairs(d)
  set.seed(3)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            resample = 100)
  expect_equal(fit$tests$replicates, 100L)
  ps <- c(fit$tests$cumulative$p.nonzero, fit$tests$cumulative$p.constant, fit$tests$score$p)
  expect_true(all(ps >= 0 & ps <= 1 & abs(ps * 100 - round(ps * 100)) < 1e-9))
  expect_equal(dim(fit$score_resampled), c(length(fit$times), 2L, 49L))
  expect_output(print(summary(fit)), "Supremum tests, 100 resampled")
  expect_output(print(fit), "robust se")
  expect_equal(names(coef(fit)), c("dose(G-T-A-T)", "age"))
  expect_equal(dim(vcov(fit, "sandwich", all = TRUE)), c(7L, 7L))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, 800, 600)
  plot(fit)
  grDevices::dev.off()
  expect_gt(file.size(file), 5000)
})

test_that("a fit stopped before convergence warns with what to try", {
  d <- example_data()
  p <- genotype_pairs(d)
  expect_warning(quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                                    haplotype = "G-T-A-T", resample = 0,
                                    control = list(maxiter = 1)),
                 "did not converge in 1 iterations.*raise control\\$maxiter")
})

test_that("with known pairs the resampled score processes are the Cox martingale terms", {
  d <- example_data(150)
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  p <- quorvane::hap_pairs(pairs = known, min_freq = 0)
  set.seed(11)
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                            freq = p$start_freq, resample = 30)
  # Cox quantities (Breslow) at the estimate, persons in the order the entry
  # uses: exit time, events first, then the person's label.
  o <- order(d$time, -d$status, d$id, method = "radix")
  Z <- cbind((d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T"), d$age)[o, ]
  tt <- d$time[o]; st <- d$status[o]
  r <- exp(drop(Z %*% coef(fit)))
  jumps <- sort(unique(tt[st == 1]))
  expect_lt(length(jumps), sum(st))
  n <- nrow(Z); W <- array(0, c(length(jumps), n, 2)); Icum <- array(0, c(length(jumps), 2, 2))
  w <- matrix(0, n, 2); info <- matrix(0, 2, 2)
  for (s in seq_along(jumps)) {
    risk <- tt >= jumps[s]
    dN <- st == 1 & tt == jumps[s]
    S0 <- sum(r[risk]); zbar <- colSums(Z[risk, ] * r[risk]) / S0
    dM <- dN - risk * r * sum(dN) / S0
    w <- w + (Z - matrix(zbar, n, 2, byrow = TRUE)) * dM
    Zc <- sweep(Z[risk, ], 2, zbar)
    info <- info + sum(dN) * crossprod(Zc * sqrt(r[risk] / S0))
    W[s, , ] <- w; Icum[s, , ] <- info
  }
  eps <- w %*% solve(info)
  set.seed(11)
  xi <- matrix(stats::rnorm(n * 30), n, 30)
  for (m in 1:2) {
    Wt <- W[, , m] - Icum[, m, ] %*% t(eps)      # jumps x persons
    Ustar <- Wt %*% xi                           # jumps x replicates
    expect_equal(fit$score_resampled[-1, m, 1:29], Ustar[, 1:29], tolerance = 1e-6)
    obs <- max(abs(fit$score_process[-1, 1 + m]))
    expect_equal(fit$tests$score$p[m], mean(apply(abs(Ustar), 2, max) >= obs))
  }
})

test_that("influence terms come back per person of the pair list, whichever entry ran", {
  d <- example_data()
  p <- genotype_pairs(d)
  fits <- lapply(c("simple", "records"), function(m)
    quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
                       resample = 0, iid = TRUE, method = m))
  expect_equal(rownames(fits[[1]]$iid$beta), p$persons)
  expect_equal(fits[[1]]$iid$beta, fits[[2]]$iid$beta)
  expect_equal(fits[[1]]$iid$cumulative, fits[[2]]$iid$cumulative)
  expect_equal(crossprod(fits[[1]]$iid$beta), vcov(fits[[1]]))
  # A(t)'s variance is the sum of squares of its influence terms.
  expect_equal(rowSums(fits[[1]]$iid$cumulative[, 1, ]^2)[-1],
               fits[[1]]$cumulative_se[[2]][-1]^2)
})

test_that("records with delayed entry and tied events equal Cox regression on (start, stop]", {
  d <- example_data(200)
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
  names(known) <- d$id
  p <- quorvane::hap_pairs(pairs = known, min_freq = 0)
  d$start <- 0
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  # Follow-up goes on for one more unit after an event at a tied time.
  tied <- d$status == 1 & (duplicated(d$time) | duplicated(d$time, fromLast = TRUE))
  more <- transform(d[tied, ], start = time, time = time + 1, status = 0)
  rec <- rbind(d, more)
  fit <- quorvane::hap_surv(Surv(start, time, status) ~ age, rec, p, id = "id",
                            haplotype = "G-T-A-T", freq = p$start_freq, resample = 0)
  expect_equal(fit$entry, "haplosurvdes")
  expect_identical(fit$ties, "breslow")
  expect_identical(fit$tie_shift, "breslow")
  expect_equal(fit$nevents, sum(rec$status))
  cx <- coxph(Surv(start, time, status) ~ dose + age + cluster(id), rec, ties = "breslow")
  expect_equal(unname(coef(fit)), unname(coef(cx)), tolerance = 1e-7)
  expect_equal(unname(vcov(fit)), unname(cx$var), tolerance = 1e-6)
  base <- basehaz(coxph(Surv(start, time, status) ~ dose + age, rec, ties = "breslow"),
                  centered = FALSE)
  A <- stats::stepfun(fit$cumulative$time[-1], c(0, fit$cumulative[[2]][-1]))
  expect_equal(A(base$time), base$hazard, tolerance = 1e-6)
  expect_output(print(summary(fit)), "Tied event times count together \\(Breslow\\)")
})

test_that("the record-table fit does not depend on the order of the data rows or of the pairs", {
  d <- example_data(80)
  p <- genotype_pairs(d)
  # Follow-up split at 1, so persons have one or two records.
  long <- d$time > 1
  d$start <- 0
  rec <- rbind(transform(d, time = pmin(time, 1), status = ifelse(long, 0L, status)),
               transform(d[long, ], start = 1))
  fit <- function(data, pairs) {
    set.seed(5)
    quorvane::hap_surv(Surv(start, time, status) ~ age, data, pairs, id = "id",
                       haplotype = "G-T-A-T", resample = 30, iid = TRUE, method = "records",
                       control = list(martingale = TRUE))
  }
  base <- fit(rec, p)
  set.seed(99)
  rows <- sample(nrow(rec)); persons <- sample(length(p$npairs))  # drawn before fit() seeds
  shuffled <- fit(rec[rows, ], quorvane:::subset_pairs(p, persons))
  expect_equal(shuffled$theta, base$theta, tolerance = 1e-10)
  expect_equal(shuffled$vcov, base$vcov, tolerance = 1e-10)
  expect_equal(shuffled$cumulative, base$cumulative, tolerance = 1e-10)
  expect_equal(shuffled$tests, base$tests, tolerance = 1e-10)  # the same draw for each person
  expect_equal(shuffled$iid$beta[rownames(base$iid$beta), ], base$iid$beta, tolerance = 1e-10)
  expect_equal(shuffled$martingale[names(base$martingale)], base$martingale, tolerance = 1e-10)
})

test_that("built-in codings, tabulated without calling them, give the fit of their calls", {
  d <- example_data()
  p <- genotype_pairs(d)
  # a function without the codings' marks is called on every (row, pair)
  called <- function(code) function(x, h) c(code(x, h), x)
  fit <- function(...) {
    f <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id", resample = 0,
                            freq = p$start_freq, ...)
    f[c("coefficients", "vcov", "cumulative", "score")]
  }
  # (homozygotes of most haplotypes are too rare here for recessive codings of all)
  for (coding in c("additive", "dominant")) {
    all <- quorvane::hap_all(p, coding = coding)
    expect_equal(fit(haplotype = "all", coding = coding), fit(zdesign = called(all)),
                 tolerance = 1e-10, info = coding)
  }
  one <- quorvane::hap_recessive(p, "G-T-A-T")
  expect_equal(fit(haplotype = "G-T-A-T", coding = "recessive"), fit(zdesign = called(one)),
               tolerance = 1e-10)
  # a coding given as the design itself is tabulated too
  expect_equal(fit(zdesign = one), fit(zdesign = function(x, h) one(x, h)), tolerance = 1e-10)
})
