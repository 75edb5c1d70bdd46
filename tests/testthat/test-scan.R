# The scan: each window is the global test of a direct fit on its loci; a
# window that cannot be fitted gives missing values and says why.

library(survival)

scan_data <- function(n = 150) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d
}

test_that("the scan's first window equals a direct call", {
  d <- scan_data()
  geno <- d[, grep("^snp", names(d))]
  for (model in c("survival", "cif")) {
    s <- quorvane::hap_scan(geno, window = 2, if (model == "survival") Surv(time, status) ~ age
                            else cbind(time, cause) ~ 1, d, id = "id", model = model)
    expect_s3_class(s, "hap_scan")
    expect_equal(nrow(s), 3)
    expect_equal(s$position, c(1.5, 2.5, 3.5))
    p <- quorvane::hap_pairs(geno[, 1:4], id = d$id)
    dose <- quorvane::hap_all(p, min_freq = 0.01)
    fit <- if (model == "survival")
      quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                         zdesign = function(x, h) c(dose(x, h), x), resample = 0)
    else quorvane::hap_cif(cbind(time, cause) ~ 1, d, p, id = "id",
                           xdesign = function(x, h) c(baseline = 1),
                           zdesign = function(x, h) dose(x, h), resample = 0)
    direct <- quorvane::hap_global_test(fit, type = "score")
    expect_equal(s$statistic[1], direct$statistic)
    expect_equal(s$df[1], direct$df)
    expect_equal(s$p.value[1], direct$p.value)
    expect_equal(s$loci[1], "snp1+snp2")
    expect_equal(c(s$start, s$end), c(1:3, 2:4))
    grDevices::pdf(NULL)
    expect_invisible(plot(s))
    grDevices::dev.off()
    expect_equal(s$haplotypes[1], length(p$haplotypes))
  }
})

test_that("the windows' score tests equal those of the fits with every dose, model by model", {
  d <- scan_data()
  d$g <- rep(c("u", "v"), length.out = nrow(d))
  d$w <- sin(seq_len(nrow(d)))
  geno <- d[, grep("^snp", names(d))]
  cases <- list(
    list(f = Surv(time, status) ~ age, args = list()),
    list(f = Surv(time, status) ~ 1, args = list()),
    list(f = Surv(time, status) ~ age * w + strata(g), args = list()),
    list(f = Surv(time, status) ~ age, args = list(min_freq = 0.1)),   # a pooled rare dose
    list(f = Surv(time, status) ~ age, args = list(rare = 0.05)),
    list(f = Surv(time, status) ~ w, args = list(inbreed = 0.1)),
    list(f = Surv(time, status) ~ age, args = list(method = "records")))
  for (case in cases) {
    s <- do.call(quorvane::hap_scan, c(list(geno, window = 3, case$f, d, id = "id"), case$args))
    for (w in seq_len(nrow(s))) {
      p <- quorvane::hap_pairs(geno[, 2 * (w - 1) + 1:6], id = d$id)
      dose <- quorvane::hap_all(p, min_freq = if (is.null(case$args$min_freq)) 0.01
                                              else case$args$min_freq)
      fit <- do.call(quorvane::hap_surv, c(list(case$f, d, p, id = "id", resample = 0,
                                                zdesign = function(x, h) c(dose(x, h), x)),
                                           case$args[setdiff(names(case$args), "min_freq")]))
      direct <- quorvane::hap_global_test(fit, type = "score")
      expect_equal(s$statistic[w], direct$statistic, tolerance = 1e-6)
      expect_equal(s$df[w], direct$df)
    }
  }
})

test_that("a window that cannot be fitted has missing values and a note", {
  d <- scan_data(100)
  geno <- d[, grep("^snp", names(d))]
  geno$snp1.1 <- geno$snp1.2 <- "A"           # one allele: a single haplotype
  s <- quorvane::hap_scan(geno, window = 1, Surv(time, status) ~ age, d, id = "id",
                          test = "wald")
  expect_true(is.na(s$p.value[1]))
  expect_match(s$note[1], "single haplotype")
  expect_true(all(!is.na(s$p.value[-1])))
  expect_error(quorvane::hap_scan(geno, window = 5, Surv(time, status) ~ age, d),
               "exceeds the number of loci")
})

test_that("what would fail every window stops the scan before the first window", {
  d <- scan_data(100)
  geno <- d[, grep("^snp", names(d))]
  f <- Surv(time, status) ~ age
  cases <- list(
    list(quote(quorvane::hap_scan(geno, 2, f, d, id = "id", resampel = 0)),
         "'resampel' is not an argument of hap_surv\\(\\); did you mean 'resample'"),
    list(quote(quorvane::hap_scan(geno, 2, f, d, id = "id", freq = c(0.5, 0.5))),
         "'freq' cannot be given to a scan"),
    list(quote(quorvane::hap_scan(geno, 2, time ~ age, d, id = "id")),
         "model cannot be fitted \\(found before the first window\\)"),
    list(quote(quorvane::hap_scan(geno, 2, Surv(time, status) ~ weight, d, id = "id")),
         "before the first window.*weight"),
    list(quote(quorvane::hap_scan(geno, 2, f, within(d, age[3] <- NA), id = "id")),
         "before the first window.*missing"),
    list(quote(quorvane::hap_scan(geno, 2, f, within(d, id[2] <- id[1]), id = "id")),
         "the persons of 'geno' \\('id' has a duplicated value 'P001'\\)"),
    list(quote(quorvane::hap_scan(geno, 2, f, d, id = "id", position = c(1, 3, 2, 4))),
         "'position' must not decrease along the panel: locus 'snp3' \\(2\\) comes after 'snp2' \\(3\\)"),
    list(quote(quorvane::hap_scan(geno, 2, f, d, id = "id", model = "cox")),
         "'model' must be one of \"survival\", \"cif\""),
    list(quote(quorvane::hap_scan(geno, 2, f, d, id = "id", test = "lr")),
         "'test' must be one of \"score\", \"wald\""))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("a scan warns when more than half of its windows fail", {
  d <- scan_data(100)
  geno <- d[, grep("^snp", names(d))]
  geno[, 1:6] <- "A"                          # three loci with one allele
  expect_warning(s <- quorvane::hap_scan(geno, window = 1, Surv(time, status) ~ age, d,
                                         id = "id"),
                 "3 of 4 windows could not be fitted; window 1: .*single haplotype")
  expect_equal(which(is.na(s$p.value)), 1:3)
  expect_false(is.na(s$p.value[4]))
})
