zero2 <- matrix(0, 2, 2)

test_that("the three inversions agree with solve() and print nothing", {
  set.seed(5)
  X <- matrix(rnorm(16), 4)
  P <- crossprod(X) + diag(4)
  for (f in c("invert", "invertUnsafe", "invertSPD", "invertSPDunsafe")) {
    expect_silent(r <- tk(f, P, matrix(0, 4, 4)))
    expect_equal(r$args[[2]], solve(P), tolerance = 1e-10)
    expect_identical(r$args[[1]], P)   # A is not changed
  }
  for (f in c("invertS", "invertUnsafeS")) {
    expect_equal(tk_args(f, X, matrix(0, 4, 4), 0)[[2]], solve(X), tolerance = 1e-10)
  }
  expect_equal(tk_args("invert", diag(c(2, 4)), zero2)[[2]], diag(c(0.5, 0.25)))
  expect_identical(printed(tk("invert", diag(c(2, 4)), zero2)), character(0))
})

test_that("an inversion into its own input replaces it by the inverse", {
  P <- matrix(c(4, 1, 1, 3), 2)
  expect_equal(tk_args("invert", P, "@1")[[1]], solve(P))
  expect_equal(tk_args("invertS", P, "@1", 1)[[1]], solve(P))
  expect_equal(tk_args("invertSPD", P, "@1")[[1]], solve(P))
  expect_identical(live_blocks(), 0)
})

test_that("failed general inversions print one line and leave zeros", {
  cases <- list(
    list(matrix(1, 2, 2), "Error in invert: DGETRF returned info = 2 "),
    list(diag(c(1, 1e-9)),
         sprintf("Error in invert: estimated reciprocal condition number = %7.7e", 1e-9))
  )
  for (k in cases) {
    for (f in c("invert", "invertUnsafe")) {
      out <- printed(r <- tk(f, k[[1]], matrix(3, 2, 2)))
      expect_identical(out, k[[2]])
      expect_identical(r$args[[2]], zero2)
    }
    out <- printed(r <- tk("invertS", k[[1]], matrix(3, 2, 2), 0))
    expect_identical(out, k[[2]])
    out <- printed(r <- tk("invertS", k[[1]], matrix(3, 2, 2), 1))
    expect_identical(out, character(0))
    expect_identical(r$args[[2]], zero2)
  }
})

test_that("an inverse with a huge leading element is printed, reported and zeroed", {
  tiny <- diag(c(5e-15, 5e-15))
  out <- printed(r <- tk("invert", tiny, zero2))
  inv <- solve(tiny)
  expect_identical(out[1], "Matrix nrow=2 ncol=2 ")
  expect_equal(as.numeric(strsplit(trimws(out[2]), " ")[[1]]), inv[1, ])
  expect_identical(out[4], "Inversion, unstable large elements  ")
  expect_length(out, 4)
  expect_identical(r$args[[2]], zero2)
  # the silent variant never prints the matrix
  expect_identical(printed(tk("invertS", tiny, zero2, 0)), "Inversion, unstable large elements  ")
  expect_identical(printed(tk("invertUnsafeS", tiny, zero2, 1)), character(0))
  # diag(1, 5e-15) is stopped by the condition test first
  expect_identical(printed(tk("invert", diag(c(1, 5e-15)), zero2)),
                   sprintf("Error in invert: estimated reciprocal condition number = %7.7e", 5e-15))
})

test_that("the solve through LU gives invert()'s step and fails as invert() fails", {
  set.seed(6)
  X <- matrix(rnorm(25), 5) + diag(5)
  b <- rnorm(5)
  expect_silent(r <- tk("solve_by_lu", X, b, numeric(5)))
  expect_equal(r$args[[3]], solve(X, b), tolerance = 1e-12)
  expect_identical(r$args[[1]], X)
  # each failure prints what invert() prints and leaves a zero step
  tiny <- diag(c(5e-15, 5e-15))
  for (A in list(matrix(1, 2, 2), diag(c(1, 1e-9)), tiny)) {
    out <- printed(r <- tk("solve_by_lu", A, c(1, 2), c(3, 3)))
    expect_identical(out, printed(tk("invert", A, zero2)))
    expect_identical(r$args[[3]], c(0, 0))
  }
  expect_fatal(tk("solve_by_lu", diag(2), c(1, 2, 3), numeric(2)),
               "Error: dimensions in solve_by_lu\n")
  expect_identical(live_blocks(), 0)
})

test_that("the solve factors large matrices by blocks with pivoting, alike on 1 and 3 threads", {
  set.seed(7)
  for (n in c(203L, 300L)) {
    # a small leading diagonal forces row exchanges in every block
    X <- matrix(rnorm(n * n), n)
    diag(X) <- 1e-3
    b <- rnorm(n)
    on <- function(threads) bridge_on_threads(threads, "solve_by_lu", X, b, numeric(n))$args[[3]]
    one <- on(1)
    expect_equal(one, solve(X, b), tolerance = 1e-10)
    expect_identical(on(3), one)
  }
})

test_that("invertSPD refuses an ill-conditioned matrix and reports a non-SPD one", {
  out <- printed(r <- tk("invertSPD", diag(c(1, 1e-9)), matrix(3, 2, 2)))
  expect_identical(out, sprintf("Error in invertSPD: estimated condition number = %7.7e", 1e9))
  expect_identical(r$args[[2]], zero2)
  # eigenvalues 3 and -1: well conditioned, not positive definite
  N <- matrix(c(1, 2, 2, 1), 2)
  out <- printed(r <- tk("invertSPD", N, zero2))
  expect_identical(out, "Error in invertSPD: matrix does not appear to be SPD")
  expect_identical(r$args[[2]], t(r$args[[2]]))
})

test_that("inversion shape checks stop with their fixed messages", {
  m23 <- matrix(0, 2, 3)
  cases <- list(
    list("invert", list(m23, zero2), "Error: dimensions in invert\n"),
    list("invert", list(zero2, matrix(0, 3, 3)), "Error: dimensions in invert\n"),
    list("invertS", list(diag(3), zero2, 1), "Error: dimensions in invert\n"),
    list("invertSPD", list(zero2, m23), "Error: dimensions in invertSPD\n")
  )
  for (k in cases) expect_fatal(do.call(tk, c(k[[1]], k[[2]])), k[[3]])
  expect_identical(live_blocks(), 0)
})
