# The pair-prior gradient and the resampling tests of time-constant effects.

test_that("fDUeta is the gradient of f_a f_b in the haplotype parameters", {
  D <- matrix(c(1, 0.5, -0.2, 0, 1, 0.7, 0.3, 0, 1), 3)  # 3 log-odds, 3 parameters
  gamma <- c(0.2, -0.4, 0.1)
  freq <- freq_from_gamma(gamma, D)
  pairs <- c(0L, 1L, 2L, 2L, 1L, 3L, 3L, 3L, 0L, 3L, 3L, 1L)
  for (k in seq_len(length(pairs) / 2)) {
    ab <- pairs[2 * k - 1:0] + 1L
    prior <- function(g) { f <- freq_from_gamma(g, D); f[ab[1]] * f[ab[2]] }
    got <- test_bridge("fDUeta", pairoff = 2L * (k - 1L), pairs = pairs, nhap = 4L,
                       freq = freq, freqdesign = D)
    expect_equal(got, drop(num_jacobian(prior, gamma)), tolerance = 1e-8)
  }
  # homozygous non-reference pair: v_a = 2 p_a^2 (1 - p_a), v_i = -2 p_a^2 p_i
  v <- test_bridge("fDUeta", pairoff = 0L, pairs = c(1L, 1L), nhap = 4L, freq = freq,
                   freqdesign = diag(3))
  expect_equal(v, 2 * freq[2]^2 * (c(0, 1, 0) - freq[1:3]))
  expect_equal(live_blocks(), 0)
})

# comptestfunc's statistics from their definitions.
reference_tests <- function(times, est, estvar, diffvar, nsim, iid, trim, testtype, bconst) {
  T <- length(times); px <- ncol(est); nc <- dim(iid)[3]; tau <- times[T]
  if (testtype != 0) {
    b <- est[T, ] / tau
    w <- t(iid[T, , ] / tau)
    dim(w) <- c(nc, px)
  } else {
    c0 <- if (trim == 0) tau - times[1] else 0
    use <- if (trim >= 0) seq_len(T) else integer(0)
    den <- c0 + colSums(1 / estvar[use, , drop = FALSE])
    b <- (bconst + colSums(est[use, , drop = FALSE] / estvar[use, , drop = FALSE])) / den
    w <- t(sapply(seq_len(nc), function(c)
      colSums(iid[use, , c, drop = FALSE][, , 1] / estvar[use, , drop = FALSE]) / den))
    dim(w) <- c(nc, px)
  }
  k <- 2:T
  inside <- (k - 1) > trim & (k - 1) < T - trim  # 0-based grid index
  # a supremum is raised only by a larger candidate: NaN never enters
  sup <- function(M) apply(M, 2, function(x) max(0, x, na.rm = TRUE))
  stats <- function(B, bb, divide) {
    d <- B[k, , drop = FALSE] - outer(if (testtype == 1) times[k] else rep(1, T - 1), bb)
    u <- if (trim > 1) d / sqrt(diffvar[k, , drop = FALSE]) * inside else d
    dd <- d^2 * diff(times)
    if (divide && trim >= 1) dd <- dd / diffvar[k, , drop = FALSE]
    list(sig = sup(abs(B[k, , drop = FALSE]) / sqrt(estvar[k, , drop = FALSE])),
         sup = sup(abs(u)), int = colSums(dd[inside, , drop = FALSE]), u = u)
  }
  obs <- stats(est, b, FALSE)
  g <- matrix(rnorm((nsim - 1) * nc), nc)
  sim <- lapply(seq_len(nsim - 1), function(r) {
    Bs <- apply(iid, 1:2, function(v) sum(v * g[, r]))
    stats(Bs, colSums(g[, r] * w), TRUE)
  })
  list(b = b, obs = c(obs$sig, obs$sup, obs$int), obsu = obs$u, sim = sim)
}

test_that("comptestfunc's statistics follow from the iid terms and the same draws", {
  set.seed(11)
  T <- 7; px <- 2; nc <- 5; nsim <- 60L
  times <- cumsum(runif(T, 0.2, 1))
  est <- matrix(rnorm(T * px, 1), T); estvar <- matrix(runif(T * px, 0.5, 2), T)
  diffvar <- matrix(runif(T * px, 0.5, 2), T)
  iid <- array(rnorm(T * px * nc, sd = 0.3), c(T, px, nc))
  cases <- expand.grid(trim = c(-1L, 0L, 1L, 2L), testtype = c(0L, 1L, 2L))
  for (ci in seq_len(nrow(cases))) {
    trim <- cases$trim[ci]; testtype <- cases$testtype[ci]
    bconst0 <- c(0.3, -0.1)
    set.seed(99)
    got <- test_bridge("comptestfunc", times = times, px = px, est = cbind(times, est),
                       estvar = cbind(times, estvar), diffvar = cbind(times, diffvar),
                       nsim = nsim, simstat = double(nsim * 3 * px), obsstat = double(3 * px),
                       obsproc = double(T * (px + 1)), simproc = double(T * px * 50),
                       iid = iid, trim = trim, bconst = bconst0, testtype = testtype)
    after <- .Random.seed
    set.seed(99)
    ref <- reference_tests(times, est, estvar, diffvar, nsim, iid, trim, testtype, bconst0)
    expect_identical(after, .Random.seed)  # exactly (nsim-1)*nclust draws
    label <- sprintf("trim %d, testtype %d", trim, testtype)
    expect_equal(got$bconst, ref$b, info = label)
    expect_equal(got$obsstat, ref$obs, info = label)
    obsproc <- matrix(got$obsproc, T)
    expect_equal(obsproc[, 1], times, info = label)
    expect_equal(obsproc[-1, -1], ref$obsu, info = label)
    expect_equal(obsproc[1, -1], c(0, 0), info = label)
    simstat <- matrix(got$simstat, nsim)
    expect_equal(simstat[1, ], rep(0, 3 * px), info = label)
    refsim <- t(sapply(ref$sim, function(s) c(s$sig, s$sup, s$int)))
    expect_equal(simstat[-1, ], refsim, info = label)
    simproc <- array(got$simproc, c(T, px, 50))
    expect_equal(simproc[-1, , 50], ref$sim[[50]]$u, info = label)
  }
  expect_equal(live_blocks(), 0)
})

test_that("with nsim = 1 no draw is made but the observed statistics are formed", {
  set.seed(3)
  T <- 4; px <- 1
  times <- 1:4; est <- cbind(times, c(0.5, 1, 1.5, 2)); estvar <- cbind(times, 1)
  before <- .Random.seed
  got <- test_bridge("comptestfunc", times = times, px = px, est = est, estvar = estvar,
                     diffvar = est * 0, nsim = 1L, simstat = double(3), obsstat = double(3),
                     obsproc = double(8), simproc = double(T * 50), iid = array(0.1, c(T, 1, 3)),
                     trim = 0L, bconst = 0, testtype = 1L)
  expect_identical(.Random.seed, before)
  expect_equal(got$bconst, 0.5)       # B(tau) / tau
  expect_equal(got$obsstat, c(2, 0, 0))
  expect_equal(got$simstat, double(3))
})
