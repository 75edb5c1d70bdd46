# Inputs that used to pass in silence, giving a result where the input or the
# result was wrong: now refused, or warned of, by a message that names the
# argument and what is wrong with it.  One row per case.

library(survival)
g <- eight_person_genotypes()
ids <- paste0("p", 1:8)
p <- quorvane::hap_pairs(g, id = ids)
d <- data.frame(time = c(2, 3, 1, 4, 5.5, 6, 2.5, 7), status = c(1, 0, 1, 1, 1, 0, 1, 1),
                age = c(50, 60, 40, 55, 45, 65, 52, 58), id = ids)
fit <- suppressWarnings(quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                                           haplotype = "G-T", resample = 0))
one <- matrix(c("A-C", "G-T"), 1)
geno_twice <- as.matrix(g[1:2, ])
rownames(geno_twice) <- c("x", "x")
flags <- matrix(c(TRUE, FALSE, TRUE, TRUE, FALSE, FALSE), 3)
# C and D explain nothing that A and B do not: their pairs are left out
lists <- function(...) matrix(c(...), ncol = 2, byrow = TRUE)
rare_pairs <- quorvane::hap_pairs(pairs = list(a = lists("A", "A"), b = lists("A", "B"),
                                               c = lists("B", "B"), e = lists("A", "B", "C", "D")))
e <- new.env()
utils::data("hapsurv", package = "quorvane", envir = e)
six <- quorvane::hap_pairs(e$hapsurv[1:120, grep("^snp", names(e$hapsurv))], id = e$hapsurv$id[1:120])

errors <- list(
  # the same person twice
  list(quote(quorvane::hap_pairs(pairs = list(a = one, b = one, a = one))),
       "'pairs': person 'a' is named twice"),
  list(quote(quorvane::hap_pairs(geno_twice)), "'geno': person 'x' is named twice"),
  list(quote(quorvane::hap_pairs(dosage = matrix(0:1, 2, 2, dimnames = list(c("y", "y"), NULL)))),
       "'dosage': person 'y' is named twice"),
  # carrier flags given as doses
  list(quote(quorvane::hap_pairs(dosage = flags)), "'dosage' holds TRUE/FALSE values: carrier flags are not doses"),
  list(quote(quorvane::hap_pairs(dosage = as.data.frame(flags))), "carrier flags are not doses"),
  list(quote(quorvane::hap_pairs(dosage = data.frame(s1 = c(0, 1, 2), s2 = c(TRUE, FALSE, TRUE)))),
       "carrier flags are not doses"),
  # choices: the argument and its values named
  list(quote(quorvane::hap_all(p, coding = "dose")),
       "'coding' must be one of \"additive\", \"dominant\", \"recessive\", not \"dose\""),
  list(quote(quorvane::hap_global_test(fit, type = "lr")),
       "'type' must be one or more of \"wald\", \"score\", not \"lr\""),
  list(quote(quorvane::hap_global_test(fit, variance = "naive")),
       "'variance' must be one or more of \"robust\", \"model\", not \"naive\""),
  list(quote(predict(fit, newdata = data.frame(age = 50), dose = 1, type = "hazard")),
       "'type' must be one of \"lp\", \"risk\", \"survival\", \"cumhaz\", \"expected\", not \"hazard\""),
  list(quote(residuals(fit, type = "deviance")),
       "'type' must be one of \"martingale\", \"dfbeta\", not \"deviance\""),
  list(quote(vcov(fit, type = "model")),
       "'type' must be one of \"robust\", \"sandwich\", \"inverse\", not \"model\""),
  list(quote(plot(fit, which = "hazard")), "'which' must be one or more of \"cumulative\", \"score\""),
  # what is wrong, said
  list(quote(vcov(quorvane::hap_freq(p, se = FALSE))),
       "made with se = FALSE and holds no variance; fit again with hap_freq\\(..., se = TRUE\\)"),
  list(quote(predict(fit, newdata = data.frame(age = "50"), dose = 1)),
       "'newdata': covariate 'age' is character here but was numeric in the fitted data; give it as numbers"),
  list(quote(predict(fit, newdata = data.frame(age = factor(50)), dose = 1)),
       "'newdata': covariate 'age' is a factor here but was numeric"),
  list(quote(quorvane::hap_all(p, reference = c("A-C", "G-T"))),
       "'reference' must be a single haplotype label, such as \"[A-Z-]+\", not 2 values"),
  list(quote(quorvane::hap_all(p, reference = "Z-Z")), "'reference': 'Z-Z' is not a haplotype of 'pairs'; the haplotypes are"),
  list(quote(quorvane::hap_all(rare_pairs, reference = rare_pairs$dropped[1])),
       "was left out of the pair lists \\(its frequency was near zero"),
  list(quote(confint(fit, parm = 5)),
       "'parm': 5 is not a coefficient number; the fit has 2 coefficients \\(dose\\(G-T\\), age\\): give numbers from 1 to 2"),
  list(quote(confint(fit, parm = 0)), "'parm': 0 is not a coefficient number")
)

test_that("each input that passed in silence now stops with a message naming what is wrong", {
  expect_true(length(rare_pairs$dropped) > 0)
  for (case in errors)
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]])[1])
  expect_equal(live_blocks(), 0)
})

test_that("a usual missing-allele code outside 'miss_val' is read as an allele, with a warning", {
  for (code in c("N", "-", "?", "NA", "00", "-9")) {
    coded <- g
    coded$b2[2] <- code
    expect_warning(read <- quorvane::hap_pairs(coded, id = ids, sep = "/"),
                   sprintf("'geno' holds the allele code \"%s\", usual for a missing allele, but 'miss_val' is c\\(0, NA\\)",
                           gsub("([?])", "\\\\\\1", code)),
                   info = code)
    expect_true(code %in% read$alleles$b, info = code)
    # given in miss_val it is a missing allele: the pairs of an NA there
    missing <- g
    missing$b2[2] <- NA
    expect_silent(as_missing <- quorvane::hap_pairs(coded, id = ids, sep = "/",
                                                    miss_val = c(0, NA, code)))
    expect_equal(as_missing$pairs, quorvane::hap_pairs(missing, id = ids, sep = "/")$pairs,
                 info = code)
  }
})

test_that("'se_rare' where it is not used is warned of, and silent where it is", {
  unused <- list(
    list(quote(quorvane::hap_freq(six, rare = 0.1, se_rare = 0.05)), "'se_rare' is not used with 'rare'"),
    list(quote(quorvane::hap_freq(p, design = matrix(1, 2, 1), se_rare = 0.05)),
         "'se_rare' is not used with 'design'"),
    list(quote(quorvane::hap_freq(p, se = FALSE, se_rare = 0.05)), "'se_rare' is not used with se = FALSE"))
  for (case in unused)
    expect_warning(eval(case[[1]]), case[[2]], info = deparse(case[[1]])[1])
  # the default, or a value that shapes the standard errors: no word
  expect_no_warning(quorvane::hap_freq(six, rare = 0.1))
  used <- quorvane::hap_freq(six, se_rare = 0.15)
  expect_false(isTRUE(all.equal(used$se, quorvane::hap_freq(six)$se)))
})

test_that("stratified baselines are named once by their stratum; printed output names no library entry", {
  d2 <- transform(d, grp = rep(1:2, 4))
  both <- list(
    suppressWarnings(quorvane::hap_surv(Surv(time, status) ~ age + strata(grp), d2, p, id = "id",
                                        haplotype = "G-T", resample = 0)),
    fit,
    suppressWarnings(quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                                        haplotype = "G-T", resample = 0, method = "records")))
  expect_identical(both[[1]]$xnames, c("(baseline):grp=1", "(baseline):grp=2"))
  for (f in both) {
    shown <- c(capture.output(print(f)), capture.output(print(summary(f))))
    expect_false(any(grepl("haplosurv|simplehaplo|entry", shown)), info = f$method)
    expect_true(any(grepl(paste0(f$method, " method"), shown)), info = f$method)
  }
})
