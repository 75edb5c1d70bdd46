# The genotype likelihood over haplotype-pair lists, against an R computation
# of its defining sums and finite differences, and its maximisation on a
# log-odds design against optim.

# --- an independent R computation ---------------------------------------------

# A pair list is a list of two-column integer matrices (0-based haplotypes).
flat_pairs <- function(plist) {
  list(pairs = as.integer(unlist(lapply(plist, t))),
       npairs = vapply(plist, nrow, integer(1)))
}

person_prob <- function(f, pl, c) {
  a <- pl[, 1] + 1; b <- pl[, 2] + 1
  sum(ifelse(a == b, f[a]^2 * (1 - c) + f[a] * c, f[a] * f[b] * (1 - c)))
}
person_logliks <- function(f, plist, inbreed) {
  mapply(function(pl, c) log(person_prob(f, pl, c)), plist, inbreed)
}
# In the free frequencies (the reference takes up the rest) and in log-odds.
with_reference <- function(ffree) c(ffree, 1 - sum(ffree))
freq_of <- function(t) { e <- c(exp(t), 1); e / sum(e) }

fd_grad <- function(fn, x, h = 1e-6) {
  vapply(seq_along(x), function(k) {
    e <- replace(numeric(length(x)), k, h)
    (fn(x + e) - fn(x - e)) / (2 * h)
  }, numeric(length(fn(x))))
}
fd_hess <- function(fn, x, h = 1e-4) {
  K <- length(x)
  H <- matrix(0, K, K)
  for (k in 1:K) for (l in 1:K) {
    ek <- replace(numeric(K), k, h); el <- replace(numeric(K), l, h)
    H[k, l] <- (fn(x + ek + el) - fn(x + ek - el) - fn(x - ek + el) + fn(x - ek - el)) /
      (4 * h * h)
  }
  H
}

# Persons whose lists hold their drawn pair, often its reverse, sometimes
# other pairs; inbreeding between 0 and 0.3.
random_persons <- function(n, f, seed) {
  set.seed(seed)
  nhap <- length(f)
  plist <- lapply(seq_len(n), function(i) {
    ab <- sample.int(nhap, 2, replace = TRUE, prob = f) - 1L
    pl <- rbind(ab, if (ab[1] != ab[2] && runif(1) < 0.8) rev(ab))
    extra <- rpois(1, 0.7)
    if (extra > 0) pl <- rbind(pl, matrix(sample.int(nhap, 2 * extra, TRUE) - 1L, ncol = 2))
    unname(pl)
  })
  list(plist = plist, inbreed = ifelse(runif(n) < 0.3, 0, runif(n, 0, 0.3)), nhap = nhap)
}

# --- the entries --------------------------------------------------------------

geno_call <- function(plist, nhap, freq, inbreed, loglik = 0, score = NULL, d2 = NULL) {
  K <- nhap - 1; n <- length(plist); p <- flat_pairs(plist)
  call_entry("genoLogLikeCall", pairs = p$pairs, npairs = p$npairs, nhap = as.integer(nhap),
             unused = 0L, npersons = as.integer(n), freq = as.double(freq),
             inbreed = as.double(inbreed), loglik = as.double(loglik),
             score = if (is.null(score)) double(K) else as.double(score),
             personscore = rep(-7, n * K),
             d2loglik = if (is.null(d2)) double(K * K) else as.double(d2))
}

hp_call <- function(plist, nhap, logodds, inbreed, deriv, fill = 0) {
  K <- nhap - 1; n <- length(plist); p <- flat_pairs(plist)
  call_entry("genoLogLikeHpCall", pairs = p$pairs, npairs = p$npairs, nhap = as.integer(nhap),
             deriv = as.integer(deriv), npersons = as.integer(n),
             logodds = as.double(logodds), inbreed = as.double(inbreed), loglik = 0,
             score = rep(fill, K), personscore = rep(fill, n * K),
             d2loglik = rep(fill, K * K))
}

mle_call <- function(plist, nhap, inbreed, X, gamma, maxiter = 50L, trace = 0L,
                     stepsize = 1, lambda = 0, lambdanext = 0, freq = double(nhap),
                     logodds = double(nhap - 1)) {
  n <- length(plist); q <- ncol(X); p <- flat_pairs(plist)
  call_entry("genoMLEdes", npersons = as.integer(n), maxiter = as.integer(maxiter),
             trace = as.integer(trace), nhap = as.integer(nhap), pairs = p$pairs,
             npairs = p$npairs, logodds = as.double(logodds), inbreed = as.double(inbreed),
             scoreout = double(q), unused = 0, infinv = double(q * q),
             robvar = double(q * q), stepsize = as.double(stepsize),
             lambda = as.double(lambda), lambdanext = as.double(lambdanext),
             freqdesign = as.double(X), gamma = as.double(gamma), ng = as.integer(q),
             freq = as.double(freq), iidgamma = double(n * q))
}

data4 <- random_persons(40, c(0.35, 0.25, 0.15, 0.25), seed = 11)

# --- likelihood in the frequencies --------------------------------------------

test_that("genoLogLikeCall matches the R likelihood and finite differences", {
  d <- data4; K <- 3; f <- c(0.3, 0.2, 0.1, 0.4)
  out <- geno_call(d$plist, d$nhap, f, d$inbreed)
  ll <- function(ffree) sum(person_logliks(with_reference(ffree), d$plist, d$inbreed))
  expect_equal(out$loglik, ll(f[1:K]), tolerance = 1e-12)
  expect_equal(out$score, fd_grad(ll, f[1:K]), tolerance = 1e-7)
  expect_equal(matrix(out$d2loglik, K), fd_hess(ll, f[1:K]), tolerance = 1e-5)
  per <- t(fd_grad(function(ff) person_logliks(with_reference(ff), d$plist, d$inbreed),
                   f[1:K]))
  expect_equal(matrix(out$personscore, K), per, tolerance = 1e-6)
  expect_true(isSymmetric(matrix(out$d2loglik, K)))
})

test_that("genoLogLikeCall: worked cases", {
  one <- geno_call(list(rbind(c(0L, 1L), c(1L, 0L))), 2, c(0.3, 0.7), 0)
  expect_equal(one$loglik, -0.8675005677, tolerance = 1e-10)
  expect_equal(one$score, 1.9047619048, tolerance = 1e-10)
  expect_equal(one$personscore, 1.9047619048, tolerance = 1e-10)
  expect_equal(one$d2loglik, -13.151927438, tolerance = 1e-10)
  expect_equal(one$d2loglik, -4 / 0.42 - (0.8 / 0.42)^2, tolerance = 1e-12)

  # P = 0.3 and dP/df0 = 1 with pairs (0,0), (0,1) and c = 0.5.
  half <- geno_call(list(rbind(c(0L, 0L), c(0L, 1L))), 2, c(0.3, 0.7), 0.5)
  expect_equal(half$loglik, log(0.3), tolerance = 1e-12)
  expect_equal(half$score, 1 / 0.3, tolerance = 1e-12)

  # c = 1: only the pairs (a, a) count, with probability f_a.
  f <- c(0.2, 0.5, 0.3)
  expect_equal(geno_call(list(rbind(c(0L, 1L), c(1L, 1L))), 3, f, 1)$loglik, log(0.5),
               tolerance = 1e-12)
  expect_identical(geno_call(list(rbind(c(2L, 0L))), 3, f, 1)$loglik, -Inf)

  # A person with no pairs.
  empty <- geno_call(list(matrix(integer(0), 0, 2)), 2, c(0.3, 0.7), 0)
  expect_identical(empty$loglik, -Inf)
  expect_true(is.nan(empty$score))
})

test_that("genoLogLikeCall accumulates loglik, score and d2loglik, overwrites personscore", {
  d <- data4; f <- c(0.3, 0.2, 0.1, 0.4)
  once <- geno_call(d$plist, d$nhap, f, d$inbreed)
  twice <- geno_call(d$plist, d$nhap, f, d$inbreed, loglik = once$loglik, score = once$score,
                     d2 = once$d2loglik)
  expect_equal(twice$loglik, 2 * once$loglik, tolerance = 1e-14)
  expect_equal(twice$score, 2 * once$score, tolerance = 1e-14)
  expect_equal(twice$d2loglik, 2 * once$d2loglik, tolerance = 1e-14)
  expect_identical(twice$personscore, once$personscore)
  shifted <- geno_call(d$plist, d$nhap, f, d$inbreed, loglik = 5)
  expect_equal(shifted$loglik, once$loglik + 5, tolerance = 1e-14)
})

# --- likelihood in the log-odds -------------------------------------------------

test_that("genoLogLikeHpCall matches the R likelihood and finite differences", {
  d <- data4; K <- 3; t0 <- c(0.4, -0.3, -1.1)
  ll <- function(t) sum(person_logliks(freq_of(t), d$plist, d$inbreed))
  lv <- hp_call(d$plist, d$nhap, t0, d$inbreed, 0)
  expect_equal(lv$loglik, ll(t0), tolerance = 1e-12)
  d1 <- hp_call(d$plist, d$nhap, t0, d$inbreed, 1)
  expect_equal(d1$score, fd_grad(ll, t0), tolerance = 1e-7)
  d2 <- hp_call(d$plist, d$nhap, t0, d$inbreed, 2)
  per <- t(fd_grad(function(t) person_logliks(freq_of(t), d$plist, d$inbreed), t0))
  expect_equal(matrix(d2$personscore, K), per, tolerance = 1e-6)
  expect_equal(rowSums(matrix(d2$personscore, K)), d2$score, tolerance = 1e-12)
  d3 <- hp_call(d$plist, d$nhap, t0, d$inbreed, 3, fill = 9)
  expect_equal(matrix(d3$d2loglik, K), fd_hess(ll, t0), tolerance = 1e-5)
  expect_identical(d3$personscore, rep(0, length(d$plist) * K))
  for (r in list(d1, d2, d3)) expect_equal(r$loglik, lv$loglik, tolerance = 1e-14)
})

test_that("genoLogLikeHpCall: worked cases", {
  pl <- list(rbind(c(0L, 1L), c(1L, 0L)))
  for (deriv in 0:3) {
    r <- hp_call(pl, 2, log(3 / 7), 0, deriv, fill = 5)
    expect_equal(r$loglik, log(0.42), tolerance = 1e-12)
    expect_equal(r$score, if (deriv >= 1) 0.4 else 5, tolerance = 1e-12)
    # The entry copies fresh records: zeros unless deriv is 2.
    expect_equal(r$personscore, if (deriv == 2) 0.4 else 0,
                 tolerance = 1e-12)
    expect_equal(r$d2loglik, if (deriv == 3) -0.42 else 5, tolerance = 1e-12)
  }
  # t = 0: equal frequencies.
  d <- data4
  r <- hp_call(d$plist, d$nhap, c(0, 0, 0), d$inbreed, 0)
  expect_equal(r$loglik, sum(person_logliks(rep(0.25, 4), d$plist, d$inbreed)),
               tolerance = 1e-12)
  # One haplotype: every person's pair (0, 0) has probability 1.
  r <- hp_call(list(rbind(c(0L, 0L)), rbind(c(0L, 0L))), 1, numeric(0), c(0, 0.5), 3)
  expect_identical(r$loglik, 0)
})

# --- pair-list check ------------------------------------------------------------

test_that("pair numbers outside the haplotypes, or a negative count, stop every entry", {
  bad <- list(rbind(c(0L, 1L)), rbind(c(2L, 0L), c(1L, 3L)))
  msg <- "pair 1 of person 1 (counting from 0) is (1, 3); haplotype numbers must lie in 0 .. 2"
  expect_error(geno_call(bad, 3, c(0.3, 0.3, 0.4), c(0, 0)), msg, fixed = TRUE)
  expect_error(hp_call(bad, 3, c(0, 0), c(0, 0), 3), msg, fixed = TRUE)
  expect_error(mle_call(bad, 3, c(0, 0), diag(2), c(0, 0)), msg, fixed = TRUE)
  neg <- list(rbind(c(0L, -1L)))
  expect_error(hp_call(neg, 3, c(0, 0), 0, 1), "is (0, -1)", fixed = TRUE)
  p <- flat_pairs(list(rbind(c(0L, 1L)), rbind(c(1L, 1L))))
  expect_error(call_entry("genoLogLikeHpCall", p$pairs, c(1L, -2L), 2L, 1L, 2L, 0, c(0, 0), 0,
                          0, double(2), 0),
               "person 1 (counting from 0) has a negative number of pairs (-2)", fixed = TRUE)
  expect_error(call_entry("genoLogLikeHpCall", c(0L, 0L), 1L, 0L, 0L, 1L, 0, 0, 0, 0, 0, 0),
               "the number of haplotypes is 0", fixed = TRUE)
  expect_identical(live_blocks(), 0)
})

# --- estimation on a design -----------------------------------------------------

# Four haplotypes; the log-odds of haplotypes 0 and 1 share gamma[1], those of
# 1 and 2 share gamma[2].
X <- cbind(c(1, 1, 0), c(0, 1, 1))
data_mle <- random_persons(150, c(0.35, 0.25, 0.15, 0.25), seed = 5)

loglik_gamma <- function(gamma, d = data_mle) {
  sum(person_logliks(freq_of(drop(X %*% gamma)), d$plist, d$inbreed))
}

test_that("genoMLEdes finds the maximum of the likelihood in gamma, with its sandwich", {
  d <- data_mle; n <- length(d$plist)
  fit <- mle_call(d$plist, 4, d$inbreed, X, c(0, 0))
  ref <- optim(c(0, 0), function(g) -loglik_gamma(g), method = "BFGS",
               control = list(reltol = 1e-15, maxit = 500))
  expect_equal(fit$gamma, ref$par, tolerance = 1e-5)
  expect_lt(sum(abs(fit$scoreout)), 1e-9)
  expect_equal(fit$logodds, drop(X %*% fit$gamma), tolerance = 1e-10)
  expect_equal(fit$freq, freq_of(fit$logodds), tolerance = 1e-14)

  # Sandwich from per-person scores in gamma and the Hessian, both by finite
  # differences in R.
  H <- fd_hess(loglik_gamma, fit$gamma)
  s <- fd_grad(function(g) person_logliks(freq_of(drop(X %*% g)), d$plist, d$inbreed),
               fit$gamma)                                           # n x q
  Vref <- solve(-H)
  expect_equal(matrix(fit$infinv, 2), Vref, tolerance = 1e-5)
  expect_equal(matrix(fit$robvar, 2), Vref %*% crossprod(s) %*% Vref, tolerance = 1e-5)
  expect_equal(matrix(fit$iidgamma, n), s %*% Vref, tolerance = 1e-5)
  expect_identical(live_blocks(), 0)
})

test_that("genoMLEdes: the influence terms sum to V X' times the final score in t", {
  d <- data_mle; n <- length(d$plist)
  fit <- mle_call(d$plist, 4, d$inbreed, X, c(1, -1), maxiter = 3)  # not yet converged
  st <- hp_call(d$plist, 4, fit$logodds, d$inbreed, 1)$score
  expect_gt(sum(abs(st)), 1e-6)
  expect_equal(colSums(matrix(fit$iidgamma, n)),
               drop(matrix(fit$infinv, 2) %*% t(X) %*% st), tolerance = 1e-10)
})

test_that("genoMLEdes with maxiter = 0 runs no iteration", {
  d <- data_mle
  fit <- mle_call(d$plist, 4, d$inbreed, X, c(0.3, -0.2), maxiter = 0, freq = rep(-1, 4),
                  logodds = c(0.1, 0.2, 0.3))
  expect_identical(fit$gamma, c(0.3, -0.2))
  expect_identical(fit$freq, rep(-1, 4))
  expect_identical(fit$logodds, c(0.1, 0.2, 0.3))
  for (out in c("scoreout", "infinv", "robvar", "iidgamma"))
    expect_true(all(fit[[out]] == 0), info = out)
})

test_that("genoMLEdes with two haplotypes estimates the single log-odds", {
  # 30 heterozygous persons and 50 homozygous for haplotype 1: the maximum is
  # at f_0 = 30 / 160 (30 + 50 * 2 = 130 copies of haplotype 1).
  plist <- c(rep(list(rbind(c(0L, 1L), c(1L, 0L))), 30), rep(list(rbind(c(1L, 1L))), 50))
  fit <- mle_call(plist, 2, rep(0, 80), matrix(1), 0)
  expect_equal(fit$freq, c(30, 130) / 160, tolerance = 1e-10)
  expect_equal(fit$freq, c(plogis(fit$logodds), 1 - plogis(fit$logodds)), tolerance = 1e-14)
  expect_equal(fit$gamma, log(30 / 130), tolerance = 1e-10)
  # Binomial count of 160 haplotypes: model variance 1/(n p (1-p)) of the log-odds.
  expect_equal(fit$infinv, 1 / (160 * 30 / 160 * 130 / 160), tolerance = 1e-8)
})

# Iteration numbers and score sums of the trace's step lines.
step_lines <- function(output) {
  lines <- grep("steps, sumscore", output, value = TRUE)
  data.frame(damped = grepl("^Levenberg-Marquardt", lines),
             it = as.integer(sub(".*sumscore (-?[0-9]+) .*", "\\1", lines)),
             sumscore = as.numeric(sub(".*sumscore -?[0-9]+ (\\S+) $", "\\1", lines)))
}

test_that("after convergence exactly one more iteration runs", {
  d <- data_mle
  output <- capture.output(fit <- mle_call(d$plist, 4, d$inbreed, X, c(0, 0), maxiter = 20L,
                                           trace = 1L))
  s <- step_lines(output)
  last <- nrow(s)
  expect_identical(s$it[last], 19L)
  expect_identical(s$it[-last], seq_len(last - 1) - 1L)   # 0, 1, ..., then the jump
  expect_lt(last, 20)
  expect_identical(s$sumscore[last], 0)                     # converged before the jump
  expect_gt(s$sumscore[last - 1], 0)
  expect_true(all(grepl("^ maximum delta value  [0-9]+ [0-9.]+ $",
                        grep("maximum delta", output, value = TRUE))))
})

test_that("damped steps switch to Newton-Raphson once the score sum falls below 2.05", {
  d <- data_mle
  # A large damping keeps the early steps short.
  output <- capture.output(fit <- mle_call(d$plist, 4, d$inbreed, X, c(1, -1), maxiter = 60L,
                                           trace = 1L, lambda = 1e4, lambdanext = 0))
  s <- step_lines(output)
  first_nr <- which(!s$damped)[1]
  expect_true(all(s$damped[seq_len(first_nr - 1)]))
  expect_true(all(!s$damped[first_nr:nrow(s)]))
  expect_gt(first_nr, 2)
  # The switch follows the first iteration that sees a previous score sum below 2.05.
  expect_identical(first_nr, which(s$sumscore < 2.05)[1] + 1L)
  expect_identical(fit$lambda, 0)
  expect_lt(sum(abs(fit$scoreout)), 1e-9)
})

test_that("the iteration trace prints its blocks", {
  d <- data_mle
  output <- capture.output(mle_call(d$plist, 4, d$inbreed, X, c(0, 0), maxiter = 1L,
                                    trace = 2L))
  expect_true("====================Iteration 0 ==================== " %in% output)
  heads <- c("Estimate beta ", "Score D l", "Information D^2 l", "simple D2 l", "delta ")
  expect_identical(output[output %in% heads], heads)
})

test_that("a call stopped between iterations leaves no storage behind", {
  d <- data_mle
  # stepsize 0 never converges; the elapsed-time limit is raised by the
  # interrupt check at the top of an iteration.
  setTimeLimit(elapsed = 0.5, transient = TRUE)
  expect_error(mle_call(d$plist, 4, d$inbreed, X, c(0, 0), maxiter = 1e8L, stepsize = 0),
               "time limit")
  setTimeLimit()
  expect_identical(live_blocks(), 0)
})
