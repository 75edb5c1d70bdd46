set.seed(11)
A <- matrix(rnorm(12), 4)   # 4 x 3
B <- matrix(rnorm(8), 4)    # 4 x 2
C <- matrix(rnorm(6), 2)    # 2 x 3
S <- matrix(rnorm(9), 3)
Q <- matrix(rnorm(9), 3)
x <- rnorm(3)
y <- rnorm(4)

test_that("products match crossprod, tcrossprod and %*%", {
  expect_equal(tk_args("MtM", A, matrix(0, 3, 3))[[2]], crossprod(A))
  expect_equal(tk_args("MtA", A, B, matrix(0, 3, 2))[[3]], crossprod(A, B))
  expect_equal(tk_args("MAt", A, C, matrix(0, 4, 2))[[3]], tcrossprod(A, C))
  expect_equal(tk_args("MxA", A, S, matrix(9, 4, 3))[[3]], A %*% S)
  expect_equal(tk_args("Mv", A, x, numeric(4))[[3]], drop(A %*% x))
  expect_equal(tk_args("vM", A, y, numeric(3))[[3]], drop(crossprod(A, y)))
})

test_that("an output that is also an input gets the product", {
  expect_equal(tk_args("MxA", S, Q, "@1")[[1]], S %*% Q)
  expect_equal(tk_args("MxA", S, Q, "@2")[[2]], S %*% Q)
  expect_equal(tk_args("MtA", S, "@1", "@1")[[1]], crossprod(S))
  expect_equal(tk_args("MtM", S, "@1")[[1]], crossprod(S))
  expect_equal(tk_args("MAt", S, Q, "@2")[[2]], tcrossprod(S, Q))
  expect_equal(tk_args("Mv", S, x, "@2")[[2]], drop(S %*% x))
  expect_equal(tk_args("vM", S, x, "@2")[[2]], drop(crossprod(S, x)))
  expect_identical(live_blocks(), 0)
})

test_that("products with an empty inner dimension give zeros", {
  expect_equal(tk_args("MtM", matrix(0, 0, 2), matrix(5, 2, 2))[[2]], matrix(0, 2, 2))
  expect_equal(tk_args("MxA", matrix(0, 3, 0), matrix(0, 0, 2), matrix(5, 3, 2))[[3]],
               matrix(0, 3, 2))
  expect_equal(tk_args("vM", matrix(0, 0, 2), numeric(0), c(5, 5))[[3]], c(0, 0))
})

test_that("product shape checks stop with their fixed messages", {
  cases <- list(
    list("MtM", list(A, matrix(0, 3, 2)), "Error: dimensions in MtM\n"),
    list("MtA", list(A, C, matrix(0, 3, 3)), "Error: dimensions in MtA\n"),
    list("MtA", list(A, B, matrix(0, 2, 2)), "Error: dimensions in MtA\n"),
    list("MAt", list(A, B, matrix(0, 4, 4)), "Error: dimensions in MAt\n"),
    list("MxA", list(A, B, matrix(0, 4, 2)), "Error: dimensions in MxA\n"),
    list("MxA", list(A, S, matrix(0, 3, 3)), "Error: dimensions in MxA\n"),
    list("Mv", list(A, y, numeric(4)), "Error: dimensions in Mv\n"),
    list("Mv", list(A, x, numeric(3)), "Error: dimensions in Mv\n"),
    list("vM", list(A, x, numeric(3)), "Error: dimensions in vM\n"),
    list("vM", list(A, y, numeric(4)), "Error: dimensions in vM\n")
  )
  for (k in cases) expect_fatal(do.call(tk, c(k[[1]], k[[2]])), k[[3]])
})

M <- matrix(c(1, 3, 5, 2, 4, 6), 3)   # rows (1, 2), (3, 4), (5, 6)
wts <- c(0.5, 2, -1)
backward <- function(X) apply(X, 2, function(col) rev(cumsum(rev(col))))
outer_sums <- function(M1, M2, w, rows) {
  Reduce(`+`, lapply(rows, function(m) w[m] * outer(M1[m, ], M2[m, ])))
}

test_that("cumsumM sums rows forward and backward, weighted or not", {
  expect_equal(tk_args("cumsumM", M, matrix(0, 3, 2), 0, 0)[[2]], matrix(c(1, 4, 9, 2, 6, 12), 3))
  expect_equal(tk_args("cumsumM", M, matrix(0, 3, 2), 1, 0)[[2]], matrix(c(9, 8, 5, 12, 10, 6), 3))
  expect_equal(tk_args("cumsumM", M, matrix(0, 3, 2), 0, 1, wts)[[2]], apply(wts * M, 2, cumsum))
  expect_equal(tk_args("cumsumM", M, matrix(0, 3, 2), 1, 1, wts)[[2]], backward(wts * M))
  expect_equal(tk_args("cumsumM", M, "@1", 1, 1, wts)[[1]], backward(wts * M))
  expect_equal(tk_args("cumsumM", M, matrix(7, 3, 2), 2, 0)[[2]], matrix(7, 3, 2))
  expect_fatal(tk("cumsumM", M, matrix(0, 3, 3), 0, 0), "Error: dimensions in cumsumM\n")
  expect_fatal(tk("cumsumM", M, matrix(0, 2, 2), 0, 0), "Error: dimensions in cumsumM\n")
})

test_that("cumsumMpM sums outer products forward and backward", {
  zeros <- function(n, p = 2) rep(list(matrix(0, p, p)), n)
  fwd <- tk_args("cumsumMpM", M, zeros(3), 0, 1, wts, 0)[[2]]
  expect_equal(fwd, lapply(1:3, function(i) outer_sums(M, M, wts, 1:i)))
  bwd <- tk_args("cumsumMpM", M, zeros(3), 1, 1, wts, 0)[[2]]
  expect_equal(bwd, lapply(1:3, function(i) outer_sums(M, M, wts, i:3)))
  # count = 2, indices (2, 0): the last row's outer product, then the sum of all
  picked <- tk_args("cumsumMpM", M, zeros(2), 1, 0, NULL, 2, c(2, 0))[[2]]
  expect_equal(picked, list(outer(M[3, ], M[3, ]), crossprod(M)))
  # an index past the last row is the empty sum, a negative one the whole sum
  edge <- tk_args("cumsumMpM", M, rep(list(matrix(9, 2, 2)), 2), 1, 0, NULL, 2, c(3, -1))[[2]]
  expect_equal(edge, list(matrix(0, 2, 2), crossprod(M)))
  expect_equal(tk_args("cumsumMpM", M, rep(list(matrix(9, 2, 2)), 3), 5, 0, NULL, 0)[[2]],
               rep(list(matrix(9, 2, 2)), 3))
  expect_fatal(tk("cumsumMpM", M, zeros(3, 3), 0, 0, NULL, 0), "Error: dimensions in cumsumMpM\n")
  # every matrix to be written is checked, not only list[0]
  expect_fatal(tk("cumsumMpM", M, c(zeros(2), zeros(1, 3)), 0, 0, NULL, 0),
               "Error: dimensions in cumsumMpM\n")
  expect_fatal(tk("cumsumMpM", M[0, , drop = FALSE], c(zeros(1), zeros(1, 3)), 1, 0, NULL, 2,
                  c(0, 1)), "Error: dimensions in cumsumMpM\n")
})

test_that("cumsumM1pM2 sums outer products of two matrices' rows", {
  M2 <- matrix(c(1, 0, -1, 2, 2, 2, 0.5, 1, 3), 3)   # 3 x 3
  zeros <- function(n) rep(list(matrix(0, 2, 3)), n)
  fwd <- tk_args("cumsumM1pM2", M, M2, zeros(3), 0, 0, NULL, 0)[[3]]
  expect_equal(fwd, lapply(1:3, function(i) outer_sums(M, M2, rep(1, 3), 1:i)))
  bwd <- tk_args("cumsumM1pM2", M, M2, zeros(3), 1, 1, wts, 0)[[3]]
  expect_equal(bwd, lapply(1:3, function(i) outer_sums(M, M2, wts, i:3)))
  picked <- tk_args("cumsumM1pM2", M, M2, zeros(1), 1, 1, wts, 1, 1)[[3]]
  expect_equal(picked, list(outer_sums(M, M2, wts, 2:3)))
  expect_fatal(tk("cumsumM1pM2", M, M2, rep(list(matrix(0, 3, 2)), 3), 0, 0, NULL, 0),
               "Error: dimensions in cumsumM1pM2\n")
  expect_fatal(tk("cumsumM1pM2", M, M2[1:2, ], zeros(3), 0, 0, NULL, 0),
               "Error: dimensions in cumsumM1pM2\n")
  expect_identical(live_blocks(), 0)
})
