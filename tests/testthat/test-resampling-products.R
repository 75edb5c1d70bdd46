# The products of a block's multipliers with the persons' terms, against R's
# matrix product: replicate counts that leave a partial group of eight and
# cross a band of 64, persons picked from a list or taken in a run, outputs
# kept replicate by replicate or term by term for several grid times, and the
# same bits on 1 and 3 threads.

products <- function(threads, ...) bridge_on_threads(threads, "replicate_products", ...)

test_that("replicate-major products with persons from a list equal R's product", {
  set.seed(4)
  n <- 1200L; p <- 3L; ldc <- 5L
  for (R in c(5L, 21L, 70L)) {
    G <- matrix(rnorm(R * n), R)                 # replicates down, persons across
    cols <- sort(sample(n, 1000L))
    C <- matrix(rnorm(ldc * length(cols)), ldc)  # terms in the first p of ldc rows
    start <- matrix(rnorm(4L * R), 4L)           # ldo = 4 rows a replicate, p used
    want <- start
    want[seq_len(p), ] <- start[seq_len(p), ] + C[seq_len(p), ] %*% t(G[, cols])
    one <- products(1L, out = start, C = C, G = G, R = R, p = p, ldc = ldc,
                    m = length(cols), cols = cols - 1L, ldo = 4L)
    three <- products(3L, out = start, C = C, G = G, R = R, p = p, ldc = ldc,
                      m = length(cols), cols = cols - 1L, ldo = 4L)
    expect_equal(matrix(one, 4L), want, tolerance = 1e-13, info = R)
    expect_identical(three, one)
    # without a list the persons are the first m columns
    run <- products(1L, out = start, C = C, G = G, R = R, p = p, ldc = ldc, m = 10L,
                    cols = integer(0), ldo = 4L)
    want[seq_len(p), ] <- start[seq_len(p), ] + C[seq_len(p), 1:10] %*% t(G[, 1:10])
    expect_equal(matrix(run, 4L), want, tolerance = 1e-13)
  }
  expect_equal(live_blocks(), 0)
})

test_that("products of several grid times in one sweep equal R's product for each", {
  set.seed(5)
  n <- 900L; p <- 2L; R <- 67L
  G <- matrix(rnorm(R * n), R)
  first <- c(0L, 40L, 899L)                      # persons first[t] .. n - 1 at risk
  C <- lapply(first, function(f) matrix(rnorm(p * (n - f)), p))
  start <- array(rnorm(R * p * 3L), c(R, p, 3L))
  args <- list(out = start, C = C, G = G, R = R, p = p, ldc = p, m = n, cols = first,
               ldo = 0L)
  one <- do.call(products, c(1L, args))
  three <- do.call(products, c(3L, args))
  for (t in 1:3) {
    persons <- (first[t] + 1L):n
    want <- start[, , t] + G[, persons, drop = FALSE] %*% t(C[[t]])
    expect_equal(array(one, c(R, p, 3L))[, , t], want, tolerance = 1e-13, info = t)
  }
  expect_identical(three, one)
  expect_equal(live_blocks(), 0)
})
