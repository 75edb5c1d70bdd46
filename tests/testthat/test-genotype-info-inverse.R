# The inverse of the frequency parameters' information from its Cholesky
# factor, with the robust variance and the persons' influence terms, against
# R's own solve() and products; and the matrices it must leave to the
# eigen-decomposition.

info_inverse <- function(info, opg = NULL, scores = NULL, tolerance = 1e-8,
                         ngroups = nrow(scores)) {
  q <- ncol(info)
  want <- !is.null(scores)
  call_entry("genoInfoInverse", q = q, info = info, tolerance = tolerance,
             wantvariance = as.integer(want), opg = if (want) opg else 0,
             ngroups = if (want) ngroups else 0L, scores = if (want) scores else 0,
             status = -1L, infinv = matrix(0, q, q), robvar = if (want) matrix(0, q, q) else 0,
             iid = if (want) matrix(0, nrow(scores), q) else 0)
}

# A positive definite q x q matrix of condition about `spread`.
spd_matrix <- function(q, spread = 10) {
  Q <- qr.Q(qr(matrix(rnorm(q * q), q)))
  Q %*% (exp(seq(0, log(spread), length.out = q)) * t(Q))
}

test_that("the inverse, V B V and the influence terms equal R's, whole tiles and blocks or not", {
  set.seed(11)
  for (case in list(c(q = 1, m = 1), c(q = 6, m = 5), c(q = 37, m = 23), c(q = 64, m = 90),
                    c(q = 150, m = 41))) {
    q <- case[["q"]]; m <- case[["m"]]
    info <- spd_matrix(q)
    scores <- matrix(rnorm(m * q), m)
    opg <- crossprod(scores * runif(m))
    out <- info_inverse(info, opg, scores)
    V <- solve(info)
    expect_identical(out$status, 0L)
    expect_equal(out$infinv, V, tolerance = 1e-12, info = paste("q", q))
    expect_equal(out$robvar, V %*% opg %*% V, tolerance = 1e-12, info = paste("q", q))
    expect_equal(out$iid, scores %*% V, tolerance = 1e-12, info = paste("q", q))
    expect_true(isSymmetric(out$infinv, tol = 0) && isSymmetric(out$robvar, tol = 0))
  }
})

test_that("only the symmetric part is read, and the variances need not be asked for", {
  set.seed(12)
  S <- spd_matrix(9)
  skew <- matrix(rnorm(81), 9)
  out <- info_inverse(S + (skew - t(skew)) / 2)
  expect_identical(out$status, 0L)
  expect_equal(out$infinv, solve(S), tolerance = 1e-12)
  expect_identical(c(out$robvar, out$iid), c(0, 0))
})

test_that("a matrix not positive definite, or too badly conditioned, is left alone", {
  set.seed(13)
  Q <- qr.Q(qr(matrix(rnorm(25), 5)))
  cases <- list(indefinite = list(Q %*% (c(1, 2, 3, -1e-3, 4) * t(Q)), 1L),
                singular = list(Q %*% (c(1, 2, 3, 0, 4) * t(Q)), c(1L, 2L)),
                condition_1e9 = list(spd_matrix(5, 1e9), 2L),
                # negative only in the factor's third block of columns
                indefinite_late = list(rbind(cbind(spd_matrix(129), 0), c(rep(0, 129), -1)), 1L),
                # the bound ||I|| ||V|| < 1e8 holds here ...
                condition_1e6 = list(spd_matrix(5, 1e6), 0L))
  for (name in names(cases)) {
    q <- ncol(cases[[name]][[1]])
    out <- info_inverse(cases[[name]][[1]], opg = diag(q), scores = diag(q))
    expect_true(out$status %in% cases[[name]][[2]], info = name)
    if (out$status != 0L)
      expect_true(all(out$infinv == 0) && all(out$robvar == 0) && all(out$iid == 0),
                  info = name)
  }
  # ... and not with a bound below its condition
  expect_identical(info_inverse(spd_matrix(5, 1e6), tolerance = 1e-5)$status, 2L)
  # the storage of a call that gives up is released too
  expect_identical(live_blocks(), 0)
})

test_that("the same bits on one thread and on three", {
  set.seed(14)
  q <- 150; m <- 120
  info <- spd_matrix(q); scores <- matrix(rnorm(m * q), m); opg <- crossprod(scores)
  run <- function(threads) withr::with_options(list(quorvane.threads = threads),
    info_inverse(info, opg, scores))
  expect_identical(run(1), run(3))
})

test_that("a negative number of score rows and a tolerance outside (0, 1) are refused", {
  expect_error(info_inverse(diag(2), diag(2), diag(2), ngroups = -1L),
               "genoInfoInverse: ngroups must not be negative, not -1", fixed = TRUE)
  expect_error(info_inverse(diag(2), tolerance = 1),
               "genoInfoInverse: tolerance must lie in (0, 1), not 1", fixed = TRUE)
})

test_that("hap_freq's influence terms are each person's score times V", {
  # persons with the same genotype share one row of the scores the inverse
  # multiplies; each person's score here is a difference quotient of log P_i
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  p <- quorvane::hap_pairs(e$hapsurv[1:300, grep("^snp", names(e$hapsurv))])
  fit <- quorvane::hap_freq(p, se_rare = 0)
  owner <- rep(seq_along(p$npairs), p$npairs)
  log_p <- function(u) {
    f <- c(exp(u), 1) / (1 + sum(exp(u)))
    log(as.double(rowsum(f[p$pairs[, 1] + 1] * f[p$pairs[, 2] + 1], owner)))
  }
  u <- unname(fit$gamma)
  h <- 1e-6
  scores <- vapply(seq_along(u), function(k) {
    step <- replace(numeric(length(u)), k, h)
    (log_p(u + step) - log_p(u - step)) / (2 * h)
  }, numeric(length(p$npairs)))
  expect_gt(anyDuplicated(p$pattern), 0)
  expect_equal(unname(fit$iid), scores %*% unname(fit$infinv), tolerance = 1e-6)
})

test_that("hap_freq keeps a Newton step at the maximum that the log-likelihood's rounding hides", {
  at <- list(loglik = -37000, score = c(1e-4, -2e-5))
  cases <- list(list(-36999.9, c(1, 1), TRUE),                # higher
                list(-37000 - 5e-11, c(1e-4, 1), TRUE),       # within 1e-10
                list(-37000 - 1.5e-10, c(1e-11, 0), TRUE),    # within rounding, score falls
                list(-37000 - 1.5e-10, c(1e-4, -3e-5), FALSE),  # ... score does not fall
                list(-37000 - 1e-6, c(0, 0), FALSE))          # beyond rounding
  for (k in seq_along(cases)) {
    trial <- list(loglik = cases[[k]][[1]], score = cases[[k]][[2]])
    expect_identical(quorvane:::step_kept(trial, at), cases[[k]][[3]], info = k)
  }
})
