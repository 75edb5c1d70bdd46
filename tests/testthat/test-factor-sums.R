# Low-rank terms held back and added into a matrix a batch at a time, against
# R's product: orders that leave part of a 4 x 4 tile, batches that fill and
# are added midway, and the same bits on 1 and 3 threads.

held_sums <- function(threads, ...) bridge_on_threads(threads, "factor_sums", ...)

test_that("held terms add up to C + L R' whatever the batches", {
  set.seed(8)
  for (n in c(1L, 6L, 37L)) for (K in c(1L, 5L, 70L)) for (capacity in c(1L, 4L, 64L)) {
    C <- matrix(rnorm(n * n), n)
    L <- matrix(rnorm(n * K), n)
    R <- matrix(rnorm(n * K), n)
    out <- held_sums(1, C = C, left = L, right = R, capacity = capacity, threaded = FALSE)
    expect_equal(out, C + L %*% t(R), tolerance = 1e-13,
                 info = sprintf("n %d, K %d, capacity %d", n, K, capacity))
  }
  expect_identical(live_blocks(), 0)
})

test_that("held terms give the same bits on 1 and 3 threads", {
  set.seed(9)
  n <- 301L; K <- 150L
  C <- matrix(rnorm(n * n), n)
  L <- matrix(rnorm(n * K), n)
  R <- matrix(rnorm(n * K), n)
  one <- held_sums(1, C = C, left = L, right = R, capacity = 64L, threaded = TRUE)
  three <- held_sums(3, C = C, left = L, right = R, capacity = 64L, threaded = TRUE)
  expect_identical(one, three)
  expect_equal(one, C + L %*% t(R), tolerance = 1e-13)
})
