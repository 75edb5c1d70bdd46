# Inputs that once gave a plausible but wrong number, or an error that did not
# say what was wrong, now stop (or warn) with a message naming the cause.
# One row per case: the call and the pattern of its error (or warning).

library(survival)
g <- eight_person_genotypes()
ids <- paste0("p", 1:8)
p <- quorvane::hap_pairs(g, id = ids)
d <- data.frame(time = c(2, 3, 1, 4, 5.5, 6, 2.5, 7), status = c(1, 0, 1, 1, 1, 0, 1, 1),
                age = c(50, 60, 40, 55, 45, 65, 52, 58), grp = rep(c("u", "v"), 4),
                cause = c(1, 0, 2, 1, 1, 0, 2, 1), row.names = ids)
dose <- quorvane::hap_additive(p, "G-T")
zdes <- function(x, h) c(dose(x, h), age = x[["age"]] / 10)
surv <- function(...) {
  args <- list(formula = Surv(time, status) ~ age, data = d, pairs = p, zdesign = zdes,
               resample = 0)
  args[names(list(...))] <- list(...)
  do.call(quorvane::hap_surv, args)
}
cif <- function(...) {
  args <- list(formula = cbind(time, cause) ~ age, data = d, pairs = p,
               xdesign = function(x, h) c(1, dose(x, h)), freq = p$start_freq, resample = 0)
  args[names(list(...))] <- list(...)
  do.call(quorvane::hap_cif, args)
}
# A design that is right when the front end checks it on every (row, pair)
# and wrong afterwards, while the library evaluates it during the fit.
later <- function(bad, checks) {
  calls <- 0
  function(x, h) {
    calls <<- calls + 1
    if (calls > checks) bad else zdes(x, h)
  }
}
checks <- sum(p$npairs)
renumbered <- quorvane::hap_pairs(g, id = ids, reference = "A-C")
twice <- p
twice$persons[2] <- "p1"
shuffled <- d[c(3, 1, 2, 8, 5, 7, 4, 6), ]
rownames(shuffled) <- NULL

cases <- list(
  # 1. strata: refused by the competing-risks fit, no covariate anywhere
  list(quote(cif(formula = cbind(time, cause) ~ age + strata(grp))),
       "'formula': strata\\(\\) is not supported: hap_cif\\(\\) has no stratified form"),
  list(quote(surv(formula = Surv(time, status) ~ age + strata(grp):age)),
       "'strata\\(grp\\)' cannot be part of an interaction"),
  # 2. specials that neither fit implements, each by name; cluster()
  list(quote(surv(formula = Surv(time, status) ~ age + offset(age))), "'formula': offset\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ age + frailty(grp))), "'formula': frailty\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ frailty.gaussian(grp))), "frailty.gaussian\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ tt(age))), "'formula': tt\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ pspline(age))), "'formula': pspline\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ ridge(age))), "'formula': ridge\\(\\) is not supported"),
  list(quote(surv(formula = Surv(time, status) ~ age + survival::cluster(grp))),
       "cluster\\(\\) is not supported: hap_surv\\(\\) takes no clusters"),
  list(quote(cif(formula = cbind(time, cause) ~ offset(age))), "'formula': offset\\(\\) is not supported"),
  list(quote(cif(formula = cbind(time, cause) ~ age + cluster(grp), cluster = d$grp)),
       "'cluster': give the clusters either in the formula"),
  # 3. rows matched by name, never by position; pair lists and their helpers
  list(quote(surv(data = shuffled)), "'id' is needed: the row names of 'data' are not the persons"),
  list(quote(cif(data = shuffled)), "'id' is needed: the row names of 'data' are not the persons"),
  list(quote(surv(data = shuffled, matched = TRUE, zdesign = function(x, hd, hp) 1)), "'id' is needed"),
  list(quote(surv(pairs = renumbered)),
       "'zdesign' failed for person 'p1' .*: dose\\(G-T\\) was built on a pair list with other haplotype numbers"),
  list(quote(surv(pairs = renumbered, zdesign = dose)),
       "'zdesign' failed for person 'p1' .*: dose\\(G-T\\) was built on a pair list with other haplotype numbers"),
  list(quote(cif(pairs = renumbered, freq = renumbered$start_freq)),
       "'xdesign' failed for person 'p1' .*built on a pair list with other haplotype numbers"),
  list(quote(surv(pairs = twice)), "'pairs': person 'p1' is listed twice"),
  list(quote(cif(pairs = twice)), "'pairs': person 'p1' is listed twice"),
  list(quote(quorvane::hap_freq(twice)), "'pairs': person 'p1' is listed twice"),
  # 4. unidentified designs, named before the fit
  list(quote(surv(zdesign = function(x, h) c(dose(x, h), one = 1))),
       "'zdesign': column\\(s\\) 'one' aliased"),
  list(quote(surv(zdesign = function(x, h) c(dose(x, h), a = x[["age"]], b = 2 * x[["age"]]))),
       "'zdesign': column\\(s\\) 'b' aliased"),
  list(quote(surv(xdesign = function(x, h) c(base = 1, copy = 1))),
       "'xdesign': column\\(s\\) 'copy' aliased"),
  list(quote(surv(xdesign = function(x, h) c(base = 1, age = x[["age"]]))),
       "'zdesign': column\\(s\\) 'age' aliased: .* columns of 'xdesign'"),
  list(quote(surv(formula = Surv(time, status) ~ age + strata(grp),
                  zdesign = function(x, h) c(dose(x, h), u = x[["age"]] > 100))),
       "'zdesign': column\\(s\\) 'u' aliased"),
  list(quote(cif(xdesign = function(x, h) c(1, dose(x, h), 2 * dose(x, h)))),
       "'xdesign': column\\(s\\) 'xdesign3' aliased"),
  list(quote(cif(zdesign = function(x, h) c(d = dose(x, h)))), "'zdesign': column\\(s\\) 'd.dose\\(G-T\\)' aliased"),
  # 5. a design that turns non-finite while the library runs (hap_surv hands
  # its designs over as tables: see the last test)
  list(quote(cif(xdesign = local({k <- 0; function(x, h) { k <<- k + 1; c(1, if (k > checks) NA else dose(x, h)) }}))),
       "'xdesign' failed during the fit for person 'p[1-8]'.*\\(NA\\) in position 2 of 2"),
  # 6. out-of-range arguments: name, range, value; sizes before allocation
  list(quote(surv(trim = 3)), "'trim' must lie between 0 and 2 .* of the 6 event times.*not 3"),
  list(quote(surv(resample = .Machine$integer.max)),
       "'resample' must be a single whole number >= 0 and <= 2147483646, not 2147483647"),
  list(quote(surv(resample = 2147483646)),
       "hap_surv: the resampled statistics would need 4294967294 numbers \\(34.4 GB\\)"),
  list(quote(surv(inbreed = 1)), "'inbreed' must lie in \\[0, 1\\), not 1 \\(person 1\\)"),
  list(quote(cif(resample = 1e9 - 1)), "hap_cif: the resampled statistics would need 6e\\+09 numbers|6000000000 numbers"),
  list(quote(cif(resample = 2^31)),
       "'resample' must be a single whole number >= 0 and <= 2147483646, not 2147483648"),
  list(quote(cif(nsim = 2^31)), "'nsim' must be a single whole number >= 1, not 2147483648"),
  list(quote(surv(rare = 2)), "'rare' must be a single frequency in \\[0, 1\\), not 2"),
  # 9. errors that named nothing, or another argument
  list(quote(surv(coding = "x", zdesign = NULL, haplotype = "G-T")),
       "'coding' must be one of \"additive\", \"dominant\", \"recessive\""),
  list(quote(surv(method = "bogus")), "'method' must be one of \"auto\", \"simple\", \"records\""),
  list(quote(surv(freqdesign = matrix(1, 5, 1))), "'freqdesign' must have 2 rows .*, not 5"),
  list(quote(surv(freqdesign = matrix(1, 2, 1), rare = 0.2)), "either 'freqdesign' or 'rare'"),
  list(quote(surv(zdesign = function(x, h) c(dose(x, h), x[["weight"]]))),
       "subscript out of bounds; x holds the covariates 'age' \\(the right side of 'formula'\\)"),
  list(quote(surv(formula = Surv(time, status) ~ 1)),
       "subscript out of bounds; x holds no covariates: name them on the right side of 'formula'"),
  list(quote(surv(id = factor(ids)[c(1:7, 7)])), "'data': records of person 'p7' overlap|'id'"),
  list(quote(surv(formula = Surv(time, status) ~ age + grp, data = transform(d, grp = c(NA, grp[-1])),
                 na.action = na.fail)),
       "'data' has a missing value in 'grp' \\(row 1\\)")
)

test_that("each refused input stops with a message naming its cause, leaving no storage", {
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]])[1])
    expect_equal(live_blocks(), 0, info = deparse(case[[1]])[1])
  }
})

test_that("rows are matched to persons by their row names, so their order does not matter", {
  a <- surv()
  b <- surv(data = d[c(3, 1, 2, 8, 5, 7, 4, 6), ])
  expect_equal(b$coefficients, a$coefficients, tolerance = 1e-10)
  expect_equal(b$cumulative, a$cumulative, tolerance = 1e-10)
})

test_that("cluster() in the formula works as the 'cluster' argument", {
  a <- cif(cluster = "grp")
  b <- cif(formula = cbind(time, cause) ~ age + cluster(grp))
  expect_equal(b$var, a$var)
  expect_identical(b$nclust, 2L)
})

test_that("a standard error of 0 is never printed: NA with a warning naming the parameter", {
  # 'rare' is carried only by a person censored without an event: its
  # coefficient drifts, the information is singular, and the library's
  # inverse is zero.  (Censored before the first event, the person would
  # make 'rare' the same for everyone at risk at every event time: refused.)
  only <- function(x, h) c(dose(x, h), rare = as.double(x[["age"]] == 60))
  said <- character(0)
  fit <- withCallingHandlers(surv(zdesign = only),
                             warning = function(w) {
                               said <<- c(said, conditionMessage(w))
                               invokeRestart("muffleWarning")
                             })
  # one warning of the inversions, with the cause, the iteration and the
  # parameter the fit reported, and none other of the zero variances
  inversions <- grep("information matrix could not be inverted", said, value = TRUE)
  expect_length(inversions, 1)
  expect_match(inversions, paste0("in \\d+ iterations, the last among them \\(first in ",
                                  "iteration \\d+, for 'rare': the matrix is ill-conditioned"))
  expect_match(inversions, "standard errors NA")
  expect_false(any(grepl("is zero or undefined", said)))
  expect_true(all(is.na(fit$coefficients[, "robust se"])))
  expect_equal(live_blocks(), 0)
})

test_that("resampling p-values print with format.pval, never as 0", {
  set.seed(2)
  fit <- surv(resample = 9)
  # no replicate reaches the observed score statistic of the dose
  expect_identical(fit$tests$score["dose(G-T)", "p"], 0)
  expect_true(any(grepl("^dose\\(G-T\\) .* <0.1$", capture.output(summary(fit)))))
  expect_true(any(grepl("beta:dose(G-T) <0.1,", capture.output(print(fit)), fixed = TRUE)))
})

test_that("both survival paths hand the designs over as tables: no design call during the fit", {
  # the fits differ only in the design functions they record; a design that
  # fails or turns non-finite after the front end's checks is never called
  quiet <- function(fit) { fit$call <- fit$args <- fit$design_fun <- NULL; fit }
  for (method in c("records", "simple")) {
    want <- quiet(surv(zdesign = zdes, method = method))
    for (bad in list(quote(c(1, Inf)), quote(c(NaN, 1)), quote(stop("lost the table")))) {
      fit <- surv(zdesign = later(eval(bad), checks), method = method)
      expect_equal(quiet(fit), want, info = paste(method, deparse(bad)))
    }
  }
  expect_equal(live_blocks(), 0)
})
