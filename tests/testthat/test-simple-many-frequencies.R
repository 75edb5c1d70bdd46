# hlamatch's couples typed at every locus, their pairs and mismatch design,
# with all 431 haplotype frequencies estimated jointly with the regression.
hla_joint <- function() {
  e <- new.env()
  utils::data("hlamatch", package = "quorvane", envir = e)
  loci <- c("A", "B", "C", "DRB1", "DQB1")
  cols <- paste0(rep(loci, each = 2), c(".1", ".2"))
  typed <- e$hlamatch[stats::complete.cases(e$hlamatch[, cols]), ]
  pt <- quorvane::hap_pairs(typed[, cols], id = typed$couple)
  mis <- quorvane::hap_mismatch(pt)
  fit <- function(...) {
    said <- character(0)
    fm <- withCallingHandlers(
      quorvane::hap_surv(Surv(time, gvhd) ~ age, typed, pt, id = "couple", matched = TRUE,
                         zdesign = function(x, hd, hp) c(mis(x, hd, hp), age = x[["age"]]),
                         resample = 0, ...),
      warning = function(w) {
        said <<- c(said, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    list(fit = fm, said = said)
  }
  list(pairs = pt, fit = fit)
}

test_that("a failed inversion on a haplotype frequency says what to do, and the advice works", {
  h <- hla_joint()
  # the rarest frequencies carry next to no information beside age in years
  many <- h$fit(control = list(maxiter = 2))
  inversion <- grep("information matrix could not be inverted", many$said, value = TRUE)
  expect_length(inversion, 1)
  expect_match(inversion, "for 'gamma:[^']+': the matrix is ill-conditioned")
  expect_match(inversion, sprintf("with %d haplotype frequencies estimated jointly",
                                  length(h$pairs$haplotypes) - 1L), fixed = TRUE)
  expect_match(inversion, "(freq = hap_freq(pairs)) or pool the rare haplotypes (rare = 0.01)",
               fixed = TRUE)
  # either remedy gives a fit that converges with finite standard errors
  for (remedy in list(list(rare = 0.01), list(freq = quorvane::hap_freq(h$pairs)))) {
    done <- do.call(h$fit, remedy)
    expect_identical(done$said, character(0))
    expect_true(all(is.finite(done$fit$coefficients[, "robust se"])))
  }
  expect_equal(live_blocks(), 0)
})
