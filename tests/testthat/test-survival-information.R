# The score and information of theta = (beta, gamma) when x(h) depends on
# the pair: at one jump time against the defining equations with numerical
# derivatives of the person terms, and over a whole pass against finite
# differences of the accumulated score.

dose <- function(h, k) sum(h == k)

num_grad <- function(fn, th, eps = 1e-6) {
  sapply(seq_along(th), function(k) {
    e <- replace(numeric(length(th)), k, eps)
    (fn(th + e) - fn(th - e)) / (2 * eps)
  })
}

freq_of <- function(u) c(exp(u), 1) / (1 + sum(exp(u)))

# Person rows as a list of (x, z, prior) functions of theta = (beta, gamma);
# `fixed` holds the frequencies the matched donor prior is held at.
person_rows <- function(plist, xrow, zrow, matched, xdes, zdes, fixed) {
  combos <- if (matched) expand.grid(P = seq_along(plist), D = seq_along(plist))[, 2:1]
            else data.frame(D = seq_along(plist), P = seq_along(plist))
  lapply(seq_len(nrow(combos)), function(r) {
    hd <- plist[[combos$D[r]]]; hp <- plist[[combos$P[r]]]
    if (matched) {
      list(x = xdes(xrow, hd, hp), z = zdes(zrow, hd, hp),
           prior = function(f) prod(fixed[hd + 1]) * prod(f[hp + 1]))
    } else {
      list(x = xdes(xrow, hp), z = zdes(zrow, hp), prior = function(f) prod(f[hp + 1]))
    }
  })
}

# S0, S1 and X-tilde of a person at theta, given A(t-).
person_sums <- function(rows, th, Aprev, pz) {
  f <- freq_of(th[-(1:pz)]); beta <- th[1:pz]
  S0 <- S1 <- 0; Gx <- 0
  for (row in rows) {
    r <- exp(sum(row$z * beta)); cc <- max(0, sum(row$x * Aprev))
    w <- row$prior(f) * exp(-cc * r)
    S0 <- S0 + w; S1 <- S1 + w * r; Gx <- Gx + w * r * row$x
  }
  list(S0 = S0, S1 = S1, Xt = Gx / S0, a = S0 / S1)
}

one_step_reference <- function(persons, jumper, th, Aprev, pz) {
  terms <- lapply(persons, function(rows) {
    s <- person_sums(rows, th, Aprev, pz)
    list(a = s$a, Xt = s$Xt,
         d = num_grad(function(t) { u <- person_sums(rows, t, Aprev, pz); log(u$S1 / u$S0) }, th),
         dXt = num_grad(function(t) person_sums(rows, t, Aprev, pz)$Xt, th),
         da = num_grad(function(t) person_sums(rows, t, Aprev, pz)$a, th))
  })
  B <- Reduce(`+`, lapply(terms, function(p) p$a * tcrossprod(p$Xt)))
  Binv <- solve(B)
  tj <- terms[[jumper]]
  dA <- drop(Binv %*% (tj$a * tj$Xt))
  E <- Reduce(`+`, lapply(terms, function(p) tcrossprod(p$d, p$Xt)))
  U <- tj$d - drop(E %*% dA)
  J <- sapply(seq_along(th), function(k) {
    M <- Reduce(`+`, lapply(terms, function(p)
      p$a * (tcrossprod(p$dXt[, k], p$Xt) + tcrossprod(p$Xt, p$dXt[, k])) +
        p$da[k] * tcrossprod(p$Xt)))
    dterm <- Reduce(`+`, lapply(terms, function(p) p$d * sum(p$dXt[, k] * dA)))
    dterm + drop(E %*% Binv %*% (tj$a * tj$dXt[, k] + tj$da[k] * tj$Xt - M %*% dA))
  })
  list(dA = dA, U = U, J = J)
}

for (matched in c(FALSE, TRUE)) {
  test_that(paste("one jump time: score and information from their equations,",
                  if (matched) "matched" else "unmatched"), {
    plist <- list(list(c(0, 1), c(2, 2)), list(c(0, 0)), list(c(1, 2), c(0, 2), c(1, 1)),
                  list(c(2, 0), c(1, 0)), list(c(1, 1)), list(c(0, 2), c(2, 2)))
    n <- length(plist); nhap <- 3; pz <- 2
    zcov <- c(0.5, -1, 0.3, 1.2, -0.4, 0.8)
    gamma <- c(-0.3, 0.2); beta <- c(0.4, -0.5); Aprev <- c(0.3, 0.2)
    if (matched) {
      xdes <- function(x, hd, hp) c(1, dose(hp, 0) + 0.5 * dose(hd, 1))
      zdes <- function(z, hd, hp) c(z, dose(hp, 1) - dose(hd, 2))
      xcall <- quote(xdes(x, hd, hp)); zcall <- quote(zdes(z, hd, hp))
    } else {
      xdes <- function(x, h) c(1, dose(h, 0))
      zdes <- function(z, h) c(z, dose(h, 1))
      xcall <- quote(xdes(x, h)); zcall <- quote(zdes(z, h))
    }
    r <- surv_call(c(0, 1), xrec = matrix(1, n, 1), zrec = matrix(zcov), entry = rep(0, n),
                   exit = c(1, rep(2, n - 1)), id = 0:(n - 1), status = rep(1L, n),
                   pairs = unlist(plist), npairs = lengths(plist), nhap = nhap, px = 2, pz = pz,
                   xdesign = xcall, zdesign = zcall, env = design_env(xdes, zdes),
                   betastart = beta, gamma = gamma, freqfixed = 0L, maxiter = 1L,
                   est0 = Aprev, name = if (matched) "haplosurvmatch" else "haplosurvdes")
    persons <- lapply(seq_len(n), function(i)
      person_rows(plist[[i]], 1, zcov[i], matched, xdes, zdes, freq_of(gamma)))
    ref <- one_step_reference(persons, 1, c(beta, gamma), Aprev, pz)
    geno <- call_entry("genoLogLikeHpCall", as.integer(unlist(plist)),
                       as.integer(lengths(plist)), as.integer(nhap), 3L, as.integer(n),
                       as.double(gamma), double(n), double(1), double(2), double(2 * n),
                       double(4))
    Igeno <- matrix(0, 4, 4); Igeno[3:4, 3:4] <- -matrix(geno[[11]], 2)
    expect_equal(matrix(r$est, 2)[2, -1], Aprev + ref$dA, tolerance = 1e-8)
    expect_equal(r$scoreout, ref$U + c(0, 0, geno[[9]]), tolerance = 1e-6)
    expect_equal(solve(matrix(r$Iinv, 4)), ref$J + Igeno, tolerance = 1e-6)
    # the sandwich Hinv S Hinv' is symmetric although Hinv is not
    expect_gt(max(abs(matrix(r$Iinv, 4) - t(matrix(r$Iinv, 4)))), 1e-4)
    expect_equal(matrix(r$thetavar, 4), t(matrix(r$thetavar, 4)), tolerance = 1e-12)
    expect_equal(live_blocks(), 0)
  })
}

test_that("the information is minus the derivative of the accumulated score", {
  # 2000 persons, x(h) = (1, dose of haplotype 0), z(h) = (covariate, dose of
  # haplotype 1), a third with one listed pair, the rest with two.  Against
  # minus the central differences of scoreout (maxiter = 1), the information
  # is within 3% on its diagonal and off the diagonal within 3% of the
  # diagonals' geometric mean; the omitted mean-zero terms shrink like
  # 1/sqrt(n).  Measured on this fixture: diagonal 700.0 vs 700.3 and 161.9
  # vs 166.0 (-2.5%), off-diagonal -4.8 vs -4.95 and -3.6 vs -3.4.  With the
  # event person's term of opposite sign and the contribution stored row by
  # parameter, the dose entry comes out 127.2 (-23%) and an off-diagonal
  # entry -13.9 against -3.4.
  set.seed(3)
  n <- 2000; nhap <- 3; f <- c(0.3, 0.3, 0.4)
  pairs <- integer(0); npairs <- integer(n); xcov <- rnorm(n); time <- status <- numeric(n)
  for (i in 1:n) {
    h <- sample(0:2, 2, TRUE, f)
    other <- sample(0:2, 2, TRUE, f)
    lst <- if (runif(1) < 0.5) list(h, other) else list(other, h)
    if (runif(1) < 0.3) lst <- list(h)
    pairs <- c(pairs, unlist(lst)); npairs[i] <- length(lst)
    rate <- (1 + dose(h, 0)) * exp(0.4 * xcov[i] + 0.3 * dose(h, 1))
    t <- rexp(1, rate); cens <- min(rexp(1, 0.5), 0.25)
    time[i] <- min(t, cens); status[i] <- as.integer(t <= cens)
  }
  env <- design_env(function(x, h) c(1, dose(h, 0)), function(z, h) c(z, dose(h, 1)))
  times <- c(0, sort(time[status == 1]))
  score_at <- function(beta, out = "scoreout") {
    r <- surv_call(times, xrec = matrix(1, n, 1), zrec = matrix(xcov), entry = rep(0, n),
                   exit = time, id = 0:(n - 1), status = status, pairs = pairs,
                   npairs = npairs, nhap = nhap, px = 2, pz = 2, xdesign = quote(xdes(x, h)),
                   zdesign = quote(zdes(z, h)), env = env, betastart = beta, freq = f,
                   maxiter = 1L)
    r[[out]]
  }
  b0 <- c(0.4, 0.3); h <- 1e-5
  quiet <- function(expr) { capture.output(v <- expr); v }
  I <- solve(matrix(quiet(score_at(b0, "Iinv")), 2))
  Jfd <- sapply(1:2, function(k) {
    e <- replace(numeric(2), k, h)
    -(quiet(score_at(b0 + e)) - quiet(score_at(b0 - e))) / (2 * h)
  })
  scale <- sqrt(outer(diag(Jfd), diag(Jfd)))
  expect_lt(max(abs(diag(I) / diag(Jfd) - 1)), 0.03)
  expect_lt(max(abs(I - Jfd) / scale), 0.03)
  expect_equal(live_blocks(), 0)
})

test_that("robust variances are the sums of squares of the influence terms; symmetrize", {
  set.seed(8)
  n <- 150; f <- c(0.3, 0.3, 0.4)
  plist <- lapply(1:n, function(i) c(sample(0:2, 2, TRUE, f), sample(0:2, 2, TRUE, f)))
  xcov <- rnorm(n)
  time <- rexp(n, 1 + sapply(plist, function(p) dose(p[1:2], 0)))
  status <- rbinom(n, 1, 0.7)
  env <- design_env(function(x, h) c(1, dose(h, 0)), function(z, h) c(z, dose(h, 1)))
  run <- function(...) {
    capture.output(r <- surv_call(c(0, sort(time[status == 1])), xrec = matrix(1, n, 1),
                                  zrec = matrix(xcov), entry = rep(0, n), exit = time,
                                  id = 0:(n - 1), status = status, pairs = unlist(plist),
                                  npairs = rep(2L, n), nhap = 3, px = 2, pz = 2,
                                  xdesign = quote(xdes(x, h)), zdesign = quote(zdes(z, h)),
                                  env = env, freq = f, freqfixed = 0L, gamma = c(-0.3, -0.3),
                                  ...))
    r
  }
  r <- run(iidflag = 1L, maxiter = 3L)
  o <- surv_outputs(r)
  expect_equal(o$thetarobvar[1:2, 1:2], crossprod(o$iidbeta), tolerance = 1e-10)
  expect_equal(o$estvar[-1, -1], apply(o$iidest[-1, , ]^2, 1:2, sum), tolerance = 1e-10)
  I <- solve(matrix(run(maxiter = 1L)$Iinv, 4))
  Isym <- solve(matrix(run(maxiter = 1L, symmetrize = 1L)$Iinv, 4))
  expect_equal(Isym, (I + t(I)) / 2, tolerance = 1e-8)
  expect_equal(live_blocks(), 0)
})
