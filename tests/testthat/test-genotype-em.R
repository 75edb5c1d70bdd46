# The genotype EM entry on a list large enough to be cut into blocks, with
# persons whose pairs fill several blocks: its steps against the EM
# equations computed in R.

# 700 persons over 150 haplotypes: three list every ordered pair of 150, 120
# and 120 haplotypes (more pairs than a block holds, and enough pairs in all
# to be shared among threads), the others one to four random pairs; weights
# and inbreeding coefficients vary.
em_list <- function() {
  set.seed(17)
  H <- 150L
  own <- lapply(seq_len(700), function(i) {
    if (i == 3L) return(as.matrix(expand.grid(seq_len(H), seq_len(H))))
    if (i == 400L) return(as.matrix(expand.grid(31:150, 31:150)))
    if (i == 650L) return(as.matrix(expand.grid(seq_len(120), seq_len(120))))
    matrix(sample.int(H, 2 * sample.int(4, 1), TRUE, seq_len(H)^-0.7), ncol = 2)
  })
  list(pairs = do.call(rbind, own), npairs = vapply(own, nrow, 1L), nhap = H,
       weight = sample(1:3, 700, TRUE), inbreed = ifelse(seq_len(700) %% 5 == 0, 0.1, 0))
}

# One EM step in R from f, and the log-likelihood and posterior at f.
em_in_r <- function(d, f) {
  a <- d$pairs[, 1]; b <- d$pairs[, 2]
  person <- rep(seq_along(d$npairs), d$npairs)
  c <- d$inbreed[person]
  p <- ifelse(a == b, f[a]^2 * (1 - c) + f[a] * c, f[a] * f[b] * (1 - c))
  P <- unname(rowsum(p, person, reorder = TRUE)[, 1])
  r <- d$weight[person] / P[person]
  count <- ifelse(a == b, r * (2 * f[a]^2 * (1 - c) + f[a] * c), r * p)
  counts <- rowsum(c(count, count[a != b]), c(a, b[a != b]), reorder = TRUE)
  nxt <- numeric(d$nhap)
  nxt[as.integer(rownames(counts))] <- counts[, 1]
  list(loglik = sum(d$weight * log(P)), posterior = p / P[person], step = nxt / sum(nxt))
}

genoem <- function(d, start, maxiter, tol = 1e-10) {
  call_entry("genoEM", pairs = as.integer(t(d$pairs) - 1L), npairs = d$npairs, nhap = d$nhap,
             npersons = length(d$npairs), weight = d$weight, inbreed = d$inbreed, nstarts = 1L,
             starts = start, maxiter = as.integer(maxiter), tolloglik = tol, tolfreq = tol,
             freq = double(d$nhap), loglik = 0, startloglik = 0, iterations = 0L,
             converged = 0L, posterior = double(nrow(d$pairs)),
             maxposterior = double(nrow(d$pairs)), startfreq = double(d$nhap))
}

test_that("one EM step, and the log-likelihood and posterior at its result, as the equations give", {
  d <- em_list()
  start <- rep(1 / d$nhap, d$nhap)
  for (threads in c(1, 3)) withr::with_options(list(quorvane.threads = threads), {
    out <- genoem(d, start, maxiter = 1)
    ref_step <- em_in_r(d, start)$step
    at <- em_in_r(d, out$freq)
    expect_equal(out$freq, ref_step, tolerance = 1e-12)
    expect_equal(out$iterations, 1L)           # a single step, nothing more
    expect_equal(out$loglik, at$loglik, tolerance = 1e-12)
    expect_equal(out$posterior, at$posterior, tolerance = 1e-12)
    expect_identical(out$maxposterior, out$posterior)
  })
  expect_equal(live_blocks(), 0)
})

test_that("the EM ends at the fixed point, and a single step from there is judged settled", {
  d <- em_list()
  out <- genoem(d, rep(1 / d$nhap, d$nhap), maxiter = 5000, tol = 1e-11)
  expect_equal(out$converged, 1L)
  expect_equal(em_in_r(d, out$freq)$step, out$freq, tolerance = 1e-8)
  again <- genoem(d, out$freq, maxiter = 1, tol = 1e-6)
  expect_equal(c(again$iterations, again$converged), c(1L, 1L))
  moving <- genoem(d, rep(1 / d$nhap, d$nhap), maxiter = 1, tol = 1e-6)
  expect_equal(moving$converged, 0L)
  expect_equal(live_blocks(), 0)
})

test_that("the same numbers on 1 and 3 threads, from several starts", {
  d <- em_list()
  starts <- cbind(rep(1 / d$nhap, d$nhap), prop.table(seq_len(d$nhap)))
  run <- function(threads) withr::with_options(list(quorvane.threads = threads),
    call_entry("genoEM", pairs = as.integer(t(d$pairs) - 1L), npairs = d$npairs, nhap = d$nhap,
               npersons = length(d$npairs), weight = d$weight, inbreed = d$inbreed,
               nstarts = 2L, starts = as.double(starts), maxiter = 200L, tolloglik = 1e-9,
               tolfreq = 1e-9, freq = double(d$nhap), loglik = 0, startloglik = double(2),
               iterations = integer(2), converged = integer(2),
               posterior = double(nrow(d$pairs)), maxposterior = double(nrow(d$pairs)),
               startfreq = double(2 * d$nhap)))
  one <- run(1)
  expect_identical(run(3), one)
  # the posterior at the best start's frequencies, the running maximum over both
  expect_equal(one$posterior, em_in_r(d, one$freq)$posterior, tolerance = 1e-12)
  f2 <- matrix(one$startfreq, d$nhap)
  expect_equal(one$maxposterior, pmax(em_in_r(d, f2[, 1])$posterior,
                                      em_in_r(d, f2[, 2])$posterior), tolerance = 1e-12)
  expect_equal(live_blocks(), 0)
})

test_that("starts shared among threads give each start's own numbers", {
  # a list too short to be shared among threads, from ten starts
  set.seed(29)
  H <- 40L
  own <- lapply(seq_len(3000), function(i) matrix(sample.int(H, 2 * sample.int(4, 1), TRUE), ncol = 2))
  d <- list(pairs = do.call(rbind, own), npairs = vapply(own, nrow, 1L), nhap = H,
            weight = rep(1, 3000), inbreed = rep(0, 3000))
  starts <- prop.table(matrix(rexp(H * 10), H), 2)
  run <- function(threads, columns) withr::with_options(list(quorvane.threads = threads),
    call_entry("genoEM", pairs = as.integer(t(d$pairs) - 1L), npairs = d$npairs, nhap = H,
               npersons = 3000L, weight = d$weight, inbreed = d$inbreed,
               nstarts = length(columns), starts = as.double(starts[, columns]),
               maxiter = 500L, tolloglik = 1e-10, tolfreq = 1e-10, freq = double(H), loglik = 0,
               startloglik = double(length(columns)), iterations = integer(length(columns)),
               converged = integer(length(columns)), posterior = double(nrow(d$pairs)),
               maxposterior = double(nrow(d$pairs)), startfreq = double(H * length(columns))))
  three <- run(3, 1:10)
  expect_identical(run(1, 1:10), three)
  for (s in c(1, 4, 10)) {
    alone <- run(1, s)
    expect_identical(alone$startfreq, matrix(three$startfreq, H)[, s])
    expect_identical(c(alone$startloglik, alone$iterations, alone$converged),
                     c(three$startloglik[s], three$iterations[s], three$converged[s]))
  }
  expect_equal(live_blocks(), 0)
})

test_that("an interrupt while the EM runs on threads ends the call, leaving no storage", {
  big <- em_list()
  set.seed(31)
  own <- lapply(seq_len(3000), function(i) matrix(sample.int(40, 2 * sample.int(4, 1), TRUE), ncol = 2))
  small <- list(pairs = do.call(rbind, own), npairs = vapply(own, nrow, 1L), nhap = 40L,
                weight = rep(1, 3000), inbreed = rep(0, 3000))
  # blocks shared among threads, and starts shared among threads; a
  # tolerance of zero never settles, so only the time limit ends the calls
  for (d in list(big, small)) withr::with_options(list(quorvane.threads = 3), {
    nstarts <- 4L
    started <- proc.time()[["elapsed"]]
    setTimeLimit(elapsed = 1, transient = TRUE)
    expect_error(call_entry("genoEM", pairs = as.integer(t(d$pairs) - 1L), npairs = d$npairs,
                            nhap = d$nhap, npersons = length(d$npairs), weight = d$weight,
                            inbreed = d$inbreed, nstarts = nstarts,
                            starts = rep(1 / d$nhap, d$nhap * nstarts), maxiter = 10000000L,
                            tolloglik = 0, tolfreq = 0, freq = double(d$nhap), loglik = 0,
                            startloglik = double(nstarts), iterations = integer(nstarts),
                            converged = integer(nstarts), posterior = double(nrow(d$pairs)),
                            maxposterior = double(nrow(d$pairs)),
                            startfreq = double(d$nhap * nstarts)),
                 "time limit")
    setTimeLimit()
    expect_lt(proc.time()[["elapsed"]] - started, 10)
    expect_equal(live_blocks(), 0)
  })
})
