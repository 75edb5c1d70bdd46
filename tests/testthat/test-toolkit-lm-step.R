# The step of the definition, computed in R.
lm_reference <- function(S, U, lambda) {
  damped <- sum(U^2) > 5 / lambda
  SI <- if (damped) solve(S %*% S + diag(U^2, length(U))) else solve(S)
  delta <- drop(if (damped) SI %*% S %*% U else SI %*% U)
  if (lambda > 1e-4) delta <- lambda * delta
  list(SI = SI, delta = delta)
}

lm_step <- function(S, U, lambda) {
  p <- length(U)
  r <- tk_args("LevenbergMarquardt", S, matrix(0, p, p), U, numeric(p), lambda)
  list(SI = r[[2]], delta = r[[4]])
}

test_that("the damped step of the worked example", {
  r <- lm_step(diag(2), c(3, 4), 1)
  expect_equal(r$delta, c(0.3, 4 / 17))
  expect_equal(r$SI, diag(c(0.1, 1 / 17)))
})

test_that("plain and damped steps, scaled only for lambda above 1e-4", {
  S <- matrix(c(4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2), 3)
  cases <- list(
    list(c(1, -2, 0.5), 0),          # 5 / 0 is infinite: plain, unscaled
    list(c(1, -2, 0.5), 0.5),        # plain, scaled by 0.5
    list(c(10, -20, 5), 1),          # damped
    list(c(300, 400, 500), 1e-5),    # ss = 500000 is not above 5 / 1e-5: plain
    list(c(300, 400, 501), 1e-5),    # damped, unscaled
    list(c(1, 1, 1), 1e-4)           # plain, 1e-4 is not above 1e-4: unscaled
  )
  for (k in cases) expect_equal(lm_step(S, k[[1]], k[[2]]), lm_reference(S, k[[1]], k[[2]]))
})

test_that("a singular information gives a zero step after the inversion's line", {
  out <- printed(r <- lm_step(matrix(1, 2, 2), c(0.1, 0.1), 1))
  expect_identical(out, "Error in invert: DGETRF returned info = 2 ")
  expect_identical(r$delta, c(0, 0))
  expect_identical(r$SI, matrix(0, 2, 2))
})

test_that("inconsistent arguments stop with the fixed messages", {
  S <- diag(2)
  cases <- list(
    list(list(S, S, c(1, 2, 3), numeric(3), 1), "Error: LM : S and U not consistent\n"),
    list(list(S, S, c(1, 2), numeric(3), 1), "Error: LM : delta and U not consistent\n"),
    list(list(matrix(0, 2, 3), S, c(1, 2), numeric(2), 1), "Error: dimensions in copy_matrix\n"),
    list(list(S, matrix(0, 3, 3), c(1, 2), numeric(2), 1), "Error: dimensions in invert\n")
  )
  for (k in cases) expect_fatal(do.call(tk, c("LevenbergMarquardt", k[[1]])), k[[2]])
  expect_identical(live_blocks(), 0)
})
