# Shortcuts of the front end's checks give the answers of the general
# computation.  The aliasing and time-only checks first judge a design from
# its cross-products and run the decomposition only when those leave the
# answer in doubt: the answers must be those of the decomposition on every
# design, near the tolerances too.  The carrier weights sum runs of
# consecutive combinations without hashing: the sums are rowsum()'s.

aliased_columns <- quorvane:::aliased_columns
clearly_varies <- quorvane:::clearly_varies

# The decomposition's answer, computed directly: columns scaled to unit
# length, limited pivoting with tolerance 1e-7.
aliased_by_qr <- function(M) {
  len <- sqrt(colSums(M^2))
  q <- qr(sweep(M, 2L, ifelse(len > 0, len, 1), "/"), tol = 1e-7)
  sort(unique(c(which(len == 0), q$pivot[seq_len(ncol(M)) > q$rank])))
}

test_that("aliased columns are those of the decomposition, near its tolerance too", {
  set.seed(11)
  n <- 500
  a <- rnorm(n); b <- rbinom(n, 2, 0.3)
  for (eps in c(1, 1e-2, 1e-4, 1e-6, 3e-7, 1e-7, 3e-8, 1e-9, 0)) {
    for (scale in c(1, 1e4)) {
      M <- cbind(1, a, scale * (2 * a + 1 + eps * rnorm(n)), b)
      expect_identical(aliased_columns(M), aliased_by_qr(M), info = sprintf("eps %g", eps))
    }
  }
  expect_identical(aliased_columns(cbind(1, a, 0)), 3L)
  expect_identical(aliased_columns(cbind(a, 1e-3 * a + 1e-12 * b)), 2L)
})

test_that("a column judged to vary on the cross-products varies beyond the tolerance", {
  set.seed(12)
  n <- 400
  stratum <- sample(3, n, TRUE)
  x_sets <- list(baseline = matrix(1, n, 1), strata = outer(stratum, 1:3, "==") + 0,
                 near_dependent = cbind(1, 1 + 1e-5 * rnorm(n)))
  z <- cbind(dose = rbinom(n, 2, 0.3), age = rnorm(n, 50, 10),
             year = 2000 + 1e-3 * rnorm(n), flat = 7, by_stratum = stratum + 1e-5 * rnorm(n),
             tiny = 1e-4 * rnorm(n), zero = 0)
  for (k in names(x_sets)) {
    x <- x_sets[[k]]
    said <- stats::setNames(clearly_varies(crossprod(cbind(x, z)), ncol(x), seq_len(ncol(z))),
                            colnames(z))
    share <- colSums(qr.resid(qr(x), z)^2) / pmax(colSums(z^2), 1e-300)
    # never a column the decomposition finds flat, and the plain cases found
    expect_true(all(share[said] > quorvane:::time_only_tolerance), info = k)
    if (k != "near_dependent") expect_true(all(said[c("dose", "age", "tiny")]), info = k)
    expect_false(any(said[c("year", "flat", "zero")]), info = k)
  }
})

test_that("sums over runs of consecutive blocks are rowsum()'s, to the bit", {
  set.seed(14)
  for (sizes in list(1L, c(1L, 1L, 1L), c(2L, 1L, 2L), c(1L, 7L, 3L, 1L, 40L))) {
    block <- rep(seq_along(sizes), sizes)
    w <- runif(length(block)) * 10^runif(length(block), -8, 8)
    expect_identical(quorvane:::consecutive_sums(w, sizes),
                     unname(rowsum(w, block)[, 1L]), info = paste(sizes, collapse = " "))
  }
})
