# Matched fits count their donor-patient combinations (m^2 for a couple of m
# pairs) before any design is evaluated, and hold them to the memory limit of
# the pair lists.

library(survival)

e <- new.env()
utils::data("hapmatch", package = "quorvane", envir = e)
d <- e$hapmatch[1:120, ]
snps <- d[, grep("^snp", names(d))]

test_that("matched fits beyond the memory limit of their pair lists stop, naming the couples", {
  roomy <- quorvane::hap_pairs(snps, id = d$couple)
  combinations <- sum(as.double(roomy$npairs)^2)
  largest <- roomy$persons[which.max(roomy$npairs)]
  # a limit the lists themselves fit in, but not their combinations
  tight <- quorvane::hap_pairs(snps, id = d$couple, memory_limit = 60 * combinations)
  expect_identical(tight$pairs, roomy$pairs)
  mis <- quorvane::hap_mismatch(tight)
  zdes <- function(x, hd, hp) c(mis(x, hd, hp), x)
  xdes <- function(x, hd, hp) c(1, mis(x, hd, hp))
  fits <- list(
    hap_surv = function(p) quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "couple",
                                              matched = TRUE, zdesign = zdes, resample = 0),
    hap_cif = function(p) quorvane::hap_cif(cbind(time, status) ~ age, d, p, id = "couple",
                                            xdesign = xdes, matched = TRUE, resample = 0))
  for (caller in names(fits)) {
    msg <- tryCatch({ fits[[caller]](tight); "" }, error = conditionMessage)
    expect_match(msg, sprintf("^%s: the matched couples need %d donor-patient combinations",
                              caller, combinations), info = caller)
    expect_match(msg, sprintf("'%s' \\(%d pairs", largest, max(roomy$npairs)), info = caller)
    expect_match(msg, "min_posterior", fixed = TRUE, info = caller)
    # under the default limit the same matched fit runs
    expect_s3_class(suppressWarnings(fits[[caller]](roomy)), caller)
  }
  expect_equal(live_blocks(), 0)
})
