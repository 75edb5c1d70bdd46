# The simple haplotype survival entries: simplehaplosurvdes and its matched
# donor/patient twin simplehaplosurvmatch.

design_env <- function() {
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zfirst <- function(x, z, h) z[1]
  env$xdose <- function(x, z, h) c(1, sum(h == 0))
  env$zall <- function(x, z, h) z
  env$xone_m <- function(x, z, hd, hp) 1
  env$zfirst_m <- function(x, z, hd, hp) z[1]
  env
}

# Cox regression with known pairs: x(h) = 1, z(h) = z.
cox_data <- function(n, seed = 1) {
  simulate_simple(n, function(i) matrix(c(0, 0), 1), function(z, h) exp(0.7 * z), seed = seed)
}
cox_fit <- function(d, ...) {
  simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs, npairs = d$npairs,
             nhap = 1, px = 1, pz = 1, xdesign = quote(xone(x, z, h)),
             zdesign = quote(zfirst(x, z, h)), env = design_env(), ...)
}

# The iid decomposition of Cox regression with a Breslow baseline, from its
# defining equations: theta_i = I^-1 sum_k (z_i - zbar_k) dM_i(k) and the
# baseline term sum_k dM_i(k) / S0_k - H_l theta_i, H_l = sum_k zbar_k / S0_k.
cox_iid <- function(d, beta, Iinv) {
  n <- length(d$z); nT <- length(d$times)
  e <- exp(d$z * beta)
  Y <- outer(seq_len(n), d$id + 1, ">=")                 # n x jumps at risk
  dN <- outer(seq_len(n), d$id + 1, "==") * 1
  S0 <- colSums(Y * e); zbar <- colSums(Y * e * d$z) / S0
  dM <- dN - Y * e * rep(1 / S0, each = n)
  theta <- Iinv * rowSums(outer(d$z, zbar, "-") * dM)
  H <- cumsum(zbar / S0)
  aiid <- t(apply(dM * rep(1 / S0, each = n), 1, cumsum)) - outer(theta, H)
  list(theta = theta, aiid = aiid, H = H, dM = dM, zbar = zbar)
}

test_that("with known pairs and x(h) = 1 the fit is Cox regression with a Breslow baseline", {
  d <- cox_data(60)
  fit <- cox_fit(d, iidflag = 1L, residflag = 1L)
  cox <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  expect_equal(fit$thetaout, unname(coef(cox)), tolerance = 1e-8)
  expect_equal(fit$Iinv[1, 1], cox$var[1, 1], tolerance = 1e-6)
  base <- survival::basehaz(cox, centered = FALSE)
  expect_equal(fit$est[-1, 2], base$hazard[match(d$times[-1], base$time)], tolerance = 1e-7)
  expect_equal(fit$est[, 1], d$times)
  # robust variances and iid terms
  robust <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow",
                            robust = TRUE)
  expect_equal(fit$thetarobvar[1, 1], robust$var[1, 1], tolerance = 1e-6)
  ref <- cox_iid(d, coef(cox), cox$var[1, 1])
  # the sandwich of the squared jump terms (z_j - zbar)^2
  expect_equal(fit$thetavar[1, 1], cox$var[1, 1]^2 * sum((d$z[d$id + 1] - ref$zbar)^2),
               tolerance = 1e-6)
  nT <- length(d$times); n <- length(d$z)
  expect_equal(fit$iidbeta[seq_len(n)], ref$theta, tolerance = 1e-6)
  iidest <- matrix(fit$iidest, nT, n)
  expect_equal(t(iidest[-1, ]), ref$aiid, tolerance = 1e-6)
  expect_equal(fit$estvar[-1, 2], colSums(ref$aiid^2), tolerance = 1e-6)
  expect_equal(matrix(fit$resid, nT, n)[-1, ], t(ref$dM), tolerance = 1e-6)
  expect_equal(live_blocks(), 0)
})

# The information must be minus the derivative of the score, element (m, k)
# = -dU_m/dtheta_k, also when x(h) depends on the pair.  2000 persons,
# x(h) = (1, dose of haplotype 0), z(h) = (z1, z2) person covariates (so the
# score covariates of beta do not depend on theta and no mean-zero terms are
# left out), theta = (beta, gamma) with gamma the log-odds.
# Measured: largest relative deviation 2.0% (beta-gamma entries), 1.1% in
# the beta block.  Built with the event person's term of opposite sign and
# the matrix transposed, the beta block was off by 5.3% (1,1), 12.0% (1,2)
# and 7.8% (2,1); with the pair weights' gamma derivative taken as w dpi/dgamma
# instead of exp(q) dpi/dgamma, the beta-gamma entries were off by 94%.
test_that("the information is minus the Jacobian of the score when x(h) varies over pairs", {
  f <- c(0.3, 0.2, 0.25, 0.25)
  pairs_of <- function(i) {
    p <- sample(0:3, 2, replace = TRUE, prob = f)
    ambiguous <- all(sort(p) == c(0, 3)) || all(sort(p) == c(1, 2))
    if (ambiguous) rbind(c(0, 3), c(1, 2))[sample(2), ] else matrix(p, 1)
  }
  n <- 2000
  d <- simulate_simple(n, pairs_of, function(z, h) (1 + 3 * sum(h == 0)) * exp(z),
                       seed = 3, zgen = function(n) rbinom(n, 1, 0.5))
  set.seed(4)
  z <- cbind(d$z, rnorm(n))
  env <- design_env()
  score_at <- function(theta) {
    simple_fit(d$times, d$id, x = cbind(d$z), z = z, pairs = d$pairs, npairs = d$npairs,
               nhap = 4, px = 2, pz = 2, xdesign = quote(xdose(x, z, h)),
               zdesign = quote(zall(x, z, h)), env = env, betastart = theta[1:2],
               gamma = theta[3:5], freqfixed = 0L, freqdesign = diag(3), maxiter = 1L)
  }
  theta <- c(1, 0, log(f[1:3] / f[4]))
  capture.output(fit <- score_at(theta))   # the last jumps have a singular G
  info <- solve(fit$Iinv)
  h <- 1e-5
  capture.output(J <- sapply(1:5, function(k) {
    e <- replace(numeric(5), k, h)
    (score_at(theta + e)$scoreout - score_at(theta - e)$scoreout) / (2 * h)
  }))
  nonzero <- abs(J) > 1e-6
  expect_lt(max(abs(info + J)[nonzero] / abs(J)[nonzero]), 0.03)
  expect_lt(max(abs(info[!nonzero])), 1e-6)
  expect_gt(abs(info[1, 2] - info[2, 1]), 1)   # not symmetric
})

test_that("with z(h) varying over pairs and a dense frequency design the information is minus the Jacobian", {
  # every block of theta = (beta, gamma) gets survival terms, the gamma-gamma
  # block through the persons' own rows (x(h) and z(h) both vary over pairs)
  f <- c(0.3, 0.2, 0.25, 0.25)
  pairs_of <- function(i) {
    p <- sample(0:3, 2, replace = TRUE, prob = f)
    ambiguous <- all(sort(p) == c(0, 3)) || all(sort(p) == c(1, 2))
    if (ambiguous) rbind(c(0, 3), c(1, 2))[sample(2), ] else matrix(p, 1)
  }
  n <- 1500
  d <- simulate_simple(n, pairs_of, function(z, h) (1 + sum(h == 0)) * exp(z + 0.5 * sum(h == 1)),
                       seed = 5)
  env <- design_env()
  env$zdose <- function(x, z, h) c(z[1], sum(h == 1))
  D <- cbind(c(1, 0.5, -0.3), c(0.2, 1, 0.7))
  score_at <- function(theta)
    simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
               npairs = d$npairs, nhap = 4, px = 2, pz = 2, xdesign = quote(xdose(x, z, h)),
               zdesign = quote(zdose(x, z, h)), env = env, betastart = theta[1:2],
               gamma = theta[3:4], freqfixed = 0L, freqdesign = D, maxiter = 1L)
  theta <- c(1, 0.5, 0.2, -0.1)
  capture.output(fit <- score_at(theta))
  info <- solve(fit$Iinv)
  h <- 1e-5
  capture.output(J <- sapply(1:4, function(k) {
    e <- replace(numeric(4), k, h)
    (score_at(theta + e)$scoreout - score_at(theta - e)$scoreout) / (2 * h)
  }))
  # the information leaves out terms of mean zero, so it is close to -J
  # on the scale of the matrix; in the gamma-gamma block, where the genotype
  # part is most of it, the survival part is needed to come within 1e-3
  expect_lt(max(abs(info + J)) / max(abs(J)), 0.02)
  expect_lt(max(abs(info + J)[3:4, 3:4] / abs(J)[3:4, 3:4]), 1e-3)
  expect_equal(live_blocks(), 0)
})

test_that("the matched fit equals the unmatched one when the designs ignore the donor pair", {
  # Rows (a, b) have prior pi_a pi_b and design x(hp = b): the donor factor
  # cancels in every person summary, so both entries solve the same equations;
  # the matched entry propagates the baseline iid terms through its table in
  # Fst, the unmatched one by a recursion.
  d <- ambiguous_data(150, seed = 5)
  env <- design_env()
  env$xdose_m <- function(x, z, hd, hp) c(1, sum(hp == 0))
  common <- list(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
                 npairs = d$npairs, nhap = 4, px = 2, pz = 1, env = env, freqfixed = 0L,
                 freqdesign = diag(3), gamma = c(0.1, -0.2, 0), iidflag = 1L, residflag = 1L,
                 resample = 1L, nsim = 5L, maxiter = 8L)
  run <- function(entry, xdesign, zdesign) {
    set.seed(11)
    capture.output(fit <- do.call(simple_fit, c(common, list(entry = entry, xdesign = xdesign,
                                                             zdesign = zdesign)), quote = TRUE))
    fit
  }
  unmatched <- run("simplehaplosurvdes", quote(xdose(x, z, h)), quote(zfirst(x, z, h)))
  matched <- run("simplehaplosurvmatch", quote(xdose_m(x, z, hd, hp)),
                 quote(zfirst_m(x, z, hd, hp)))
  for (out in c("est", "estvar", "thetaout", "scoreout", "Iinv", "thetavar", "thetarobvar",
                "iidest", "iidbeta", "resid", "scoreproc", "obsstat", "simstat",
                "simscorestat", "gamma", "freq"))
    expect_equal(matched[[out]], unmatched[[out]], tolerance = 1e-8, info = out)
  expect_gt(max(abs(unmatched$estvar[-1, 3])), 0)
  expect_equal(live_blocks(), 0)
})

# The baseline increments from the defining equations at fixed beta and
# frequencies: w = pi exp(-max(x'A, 0) e), Xbar = sum w e x / sum w,
# Xtil = sum w e x / sum w e, dA = (sum Xbar Xtil')^-1 Xtil_j.  `rows[[i]]`
# holds the person's priors, design rows X and e = exp(z'beta).
baseline_reference <- function(id, rows, px, steps, A = numeric(px)) {
  out <- matrix(0, steps, px)
  for (s in seq_len(steps)) {
    j <- id[s] + 1
    G <- matrix(0, px, px)
    for (i in j:length(rows)) {
      r <- rows[[i]]
      w <- r$prior * exp(-pmax(r$X %*% A, 0) * r$e)
      N <- colSums(as.vector(w * r$e) * r$X)
      G <- G + (N / sum(w)) %*% t(N / sum(w * r$e))
      if (i == j) xtil <- N / sum(w * r$e)
    }
    A <- A + solve(G, xtil)
    out[s, ] <- A
  }
  out
}

test_that("matched rows run donor pair major, weigh pi(hd) pi(hp) and bind hd and hp", {
  d <- ambiguous_data(80, seed = 7)
  env <- design_env()
  env$seen <- list()
  env$xdp <- function(x, z, hd, hp) {
    seen[[length(seen) + 1]] <<- c(hd, hp)
    c(1, sum(hd == 0) + 0.5 * sum(hp == 1))
  }
  environment(env$xdp) <- env
  beta <- 0.5
  A0 <- c(-0.3, 0.2)   # x'A starts negative for some rows: counted as 0
  fit <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
                    npairs = d$npairs, nhap = 4, px = 2, pz = 1, env = env, freq = d$f,
                    xdesign = quote(xdp(x, z, hd, hp)), zdesign = quote(zfirst_m(x, z, hd, hp)),
                    betastart = beta, betafixed = 1L, maxiter = 1L, est0 = A0,
                    entry = "simplehaplosurvmatch")
  lists <- d$lists
  expected <- do.call(rbind, lapply(lists, function(L) {
    K <- nrow(L)
    do.call(rbind, lapply(seq_len(K), function(a) t(sapply(seq_len(K), function(b)
      c(L[a, ], L[b, ])))))
  }))
  expect_equal(do.call(rbind, env$seen), unname(expected))
  prior <- function(h) prod(d$f[h + 1])
  rows <- lapply(seq_along(lists), function(i) {
    L <- lists[[i]]
    ab <- expand.grid(b = seq_len(nrow(L)), a = seq_len(nrow(L)))
    list(prior = mapply(function(a, b) prior(L[a, ]) * prior(L[b, ]), ab$a, ab$b),
         X = t(mapply(function(a, b) c(1, sum(L[a, ] == 0) + 0.5 * sum(L[b, ] == 1)), ab$a, ab$b)),
         e = exp(beta * d$z[i]))
  })
  n <- length(d$z)
  steps <- sum(n - d$id >= 3)   # risk sets of a single person make G singular
  ref <- baseline_reference(d$id, rows, 2, steps, A = A0)
  expect_equal(fit$est[1 + seq_len(steps), 2:3], ref, tolerance = 1e-9)
})

test_that("design and step traces of the two entries", {
  d <- ambiguous_data(12, seed = 2)
  i <- which(d$npairs == 2)[1] - 1      # a person with two pairs
  first <- sum(d$npairs[seq_len(i)])   # its first unmatched row
  run <- function(entry, xdesign, zdesign, trace)
    capture.output(invisible(simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z),
                                        pairs = d$pairs, npairs = d$npairs, nhap = 4, px = 1,
                                        pz = 1, env = design_env(), xdesign = xdesign,
                                        zdesign = zdesign, maxiter = 2L, trace = trace,
                                        entry = entry, freq = d$f)))
  un <- run("simplehaplosurvdes", quote(xone(x, z, h)), quote(zfirst(x, z, h)), 4L)
  L <- d$lists[[i + 1]]
  at <- which(un == sprintf(" %d %d %d %d ", i, 1, first + 1, 2 * (first + 1)))
  expect_length(at, 1)
  expect_equal(un[at - 1], "=======Design========================= ")
  expect_equal(un[at + 1], sprintf(" hap1 hap2 %d %d  ", L[2, 1], L[2, 2]))
  expect_true(" Newton-Raphson steps, sumscore 0 0.000000 10.000000 " %in% un)
  m <- run("simplehaplosurvmatch", quote(xone_m(x, z, hd, hp)), quote(zfirst_m(x, z, hd, hp)), 4L)
  firstrow <- sum(d$npairs[seq_len(i)]^2)
  offset <- 2 * sum(d$npairs[seq_len(i)])
  at <- which(m == sprintf(" %d %d %d %d %d %d ", i, 1, 0, firstrow + 2, offset + 2, offset))
  expect_length(at, 1)
  expect_equal(m[at + 1:2], sprintf(" hap1 hap2 %d %d  ", c(L[2, 1], L[1, 1]), c(L[2, 2], L[1, 2])))
  expect_true(" Newton-Raphson step, sumscore 0 0.000000 10.000000 " %in% m)
  lm <- capture.output(fit <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
                                  npairs = d$npairs, nhap = 4, px = 1, pz = 1, env = design_env(),
                                  xdesign = quote(xone_m(x, z, hd, hp)),
                                  zdesign = quote(zfirst_m(x, z, hd, hp)), maxiter = 1L,
                                  trace = 1L, lambda = 1, entry = "simplehaplosurvmatch"))
  expect_equal(lm, "Levenberg-Marquardt step, sumscore, maxdelt 0 0.000000 10.000000 ")
})

test_that("above 5000 jump times the matched entry warns and drops the baseline martingale part", {
  d <- simulate_simple(5000, function(i) matrix(c(0, 0), 1), function(z, h) exp(0.7 * z),
                       censor = 1e-9, seed = 9)
  expect_equal(length(d$times), 5001)
  out <- capture.output(fit <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z),
    pairs = d$pairs, npairs = d$npairs, nhap = 1, px = 1, pz = 1, env = design_env(),
    xdesign = quote(xone_m(x, z, hd, hp)), zdesign = quote(zfirst_m(x, z, hd, hp)),
    maxiter = 6L, entry = "simplehaplosurvmatch"))
  expect_equal(out, c("Many jump times: may cause memory problems 5001 ",
                      "May increase size of Fst in simple-haplo-match-des to 5001",
                      "then recompile 5001"))
  cox <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  expect_equal(fit$thetaout, unname(coef(cox)), tolerance = 1e-8)
  # estvar keeps only the part from theta: (H_l)^2 Var(beta), H_l = sum_k zbar_k / S0_k
  e <- exp(coef(cox) * d$z)
  S0 <- rev(cumsum(rev(e)))[d$id + 1]
  S1 <- rev(cumsum(rev(e * d$z)))[d$id + 1]
  H <- cumsum(S1 / S0^2)
  expect_equal(fit$estvar[-1, 2], H^2 * fit$thetarobvar[1, 1], tolerance = 1e-6)
  # the twin with a report prints nothing, gives the same numbers and says
  # what it left out in the report, which R turns into one warning
  out <- capture.output(ext <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z),
    pairs = d$pairs, npairs = d$npairs, nhap = 1, px = 1, pz = 1, env = design_env(),
    xdesign = quote(xone_m(x, z, hd, hp)), zdesign = quote(zfirst_m(x, z, hd, hp)),
    maxiter = 6L, entry = "simplehaplosurvmatch", report = TRUE))
  expect_identical(out, character(0))
  expect_identical(ext$estvar, fit$estvar)
  expect_identical(ext$thetaout, fit$thetaout)
  report <- quorvane:::read_fit_report(ext)
  expect_true(report$baseline_martingale_left_out)
  expect_warning(quorvane:::warn_fit_report(report, "simplehaplosurvmatchExt",
                                            list(times = d$times, maxiter = 6L)),
                 "with 5001 grid times, more than the 5000 the matched entry's store holds")
  expect_equal(live_blocks(), 0)
})

test_that("errors in the arguments or in a design call stop the call and release its storage", {
  d <- cox_data(20)
  env <- design_env()
  env$calls <- 0
  env$fails_late <- function(...) {
    calls <<- calls + 1
    if (calls > 15) stop("design failed")
    1
  }
  environment(env$fails_late) <- env
  base <- list(times = d$times, id = d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
               npairs = d$npairs, nhap = 1, px = 1, pz = 1, env = env)
  designs <- list(simplehaplosurvdes = list(xdesign = quote(xone(x, z, h)),
                                            zdesign = quote(zfirst(x, z, h))),
                  simplehaplosurvmatch = list(xdesign = quote(xone_m(x, z, hd, hp)),
                                              zdesign = quote(zfirst_m(x, z, hd, hp))))
  call_with <- function(entry, ...)
    do.call(simple_fit, modifyList(c(base, designs[[entry]], entry = entry), list(...)),
            quote = TRUE)
  cases <- list(
    list(args = list(xdesign = quote(fails_late(x))), error = "design failed"),
    list(args = list(id = replace(d$id, 3, 20L)), error = "jump 3 is id\\[2\\] = 20"),
    list(args = list(id = replace(d$id, 1, -1L)), error = "outside 0 .. 19"),
    list(args = list(npairs = replace(d$npairs, 5, 0L), pairs = d$pairs[-(9:10)]),
         error = "person 4 .* no listed haplotype pair"),
    list(args = list(pairs = replace(d$pairs, 7, 3L)), error = "haplotype numbers must lie"),
    list(args = list(times = 0), error = NA))
  for (case in cases) {
    for (entry in c("simplehaplosurvdes", "simplehaplosurvmatch")) {
      env$calls <- 0
      expect_error(capture.output(do.call(call_with, c(entry, case$args), quote = TRUE)),
                   case$error, info = entry)
      expect_equal(live_blocks(), 0)
    }
  }
})

test_that("resampling draws one normal per person and replicate and keeps running maxima", {
  d <- cox_data(40, seed = 3)
  n <- length(d$z); nT <- length(d$times); nsim <- 60
  set.seed(21)
  fit <- cox_fit(d, resample = 1L, nsim = nsim, iidflag = 1L)
  after <- .Random.seed
  set.seed(21)
  g <- matrix(rnorm((nsim - 1) * n), n)
  expect_identical(after, .Random.seed)
  cox <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  ref <- cox_iid(d, coef(cox), cox$var[1, 1])
  # A* and the beta score process S* of each replicate from the iid terms
  Astar <- crossprod(ref$aiid, g)                       # jumps x replicates
  e <- exp(coef(cox) * d$z)
  Y <- outer(seq_len(n), d$id + 1, ">=")
  zvar <- colSums(Y * e * d$z^2) / colSums(Y * e) - ref$zbar^2
  eproc <- t(apply(outer(d$z, ref$zbar, "-") * ref$dM, 1, cumsum))
  sbeta <- eproc - outer(ref$theta, cumsum(zvar))
  Sstar <- crossprod(sbeta, g)
  w <- (d$times[-1] - d$times[1]) / (d$times[nT] - d$times[1])
  sd <- sqrt(fit$estvar[-1, 2])
  simstat <- matrix(fit$simstat, nsim)
  expect_equal(simstat[1, ], c(0, 0))
  expect_equal(simstat[-1, 1], apply(abs(Astar) / sd, 2, max), tolerance = 1e-6)
  expect_equal(simstat[-1, 2], apply(abs(Astar - outer(w, Astar[nT - 1, ])), 2, max),
               tolerance = 1e-6)
  expect_equal(fit$simscorestat[-1], apply(abs(Sstar), 2, max), tolerance = 1e-6)
  proc <- matrix(fit$simscoreproc, nT)
  expect_equal(proc[-1, ], Sstar[, 1:49], tolerance = 1e-6)
  A <- fit$est[-1, 2]
  expect_equal(fit$obsstat, c(max(A / sd), max(abs(A - w * A[nT - 1]))), tolerance = 1e-10)
  expect_equal(fit$scoreproc[-1, 2], cumsum(d$z[d$id + 1] - ref$zbar), tolerance = 1e-6)
  # nsim = 1: no draw, the stream stays where it was
  set.seed(5)
  before <- .Random.seed
  invisible(cox_fit(d, resample = 1L, nsim = 1L))
  expect_identical(.Random.seed, before)
})

test_that("edge cases: fixed parameters, no iterations, no jump, trimming, damping", {
  d <- cox_data(30, seed = 4)
  cox <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  # beta and frequencies fixed: no parameter outputs, estvar the martingale part only
  fixed <- cox_fit(d, betastart = coef(cox), betafixed = 1L, iidflag = 1L)
  expect_equal(fixed$np, 0)
  expect_equal(fixed$outzero, 1)
  expect_equal(fixed$iidbeta, rep(0, 30))
  ref <- cox_iid(d, coef(cox), 0)
  expect_equal(fixed$estvar[-1, 2], colSums(ref$aiid^2), tolerance = 1e-10)
  # maxiter = 0: est keeps the host's rows, the variance works on zeros
  none <- cox_fit(d, maxiter = 0L, betastart = 0.3)
  expect_equal(none$est[-1, 2], rep(0, length(d$times) - 1))
  expect_equal(none$thetaout, 0.3)
  expect_equal(none$estvar[-1, 2], rep(0, length(d$times) - 1))
  # Ntimes = 1: only est[0, 0] (with no jump the information is zero and
  # its inversion is reported)
  capture.output(one <- cox_fit(list(times = 2.5, id = integer(0), z = d$z, pairs = d$pairs,
                                     npairs = d$npairs)))
  expect_equal(one$est, matrix(c(2.5, 0), 1))
  # trim = 2 with 6 time points: only row 3 of the score process is kept
  short <- list(times = d$times[1:6], id = d$id[1:5], z = d$z, pairs = d$pairs,
                npairs = d$npairs)
  raw <- cox_fit(short, resample = 1L)
  trimmed <- cox_fit(short, resample = 1L, trim = 2L)
  expect_equal(trimmed$scoreproc[c(2, 3, 5, 6), 2], rep(0, 4))
  expect_gt(abs(trimmed$scoreproc[4, 2]), abs(raw$scoreproc[4, 2]))
  # half Newton steps: theta = start + 0.5 Iinv U
  half <- cox_fit(d, maxiter = 1L, stepsize = 0.5, betastart = 0.2)
  expect_equal(half$thetaout, 0.2 + 0.5 * half$Iinv[1, 1] * half$scoreout[1])
  # Levenberg-Marquardt with stepsize above the first maxdelt of 10: switches at once
  lm <- cox_fit(d, maxiter = 1L, lambda = 2, lambdanext = 0, stepsize = 20)
  expect_equal(c(lm$lambda, lm$stepsize), c(0, 1))
  # a score below 1e-9 ends the loop after one more iteration
  start <- cox_fit(d)$thetaout
  steps <- capture.output(invisible(cox_fit(d, betastart = start, trace = 1L, maxiter = 20L)))
  expect_equal(sub("^ Newton-Raphson steps, sumscore (\\d+) .*", "\\1", steps), c("0", "19"))
  # nhap = 1 with the frequency estimated: the frequency is 1
  # (gamma has no information here: the inversion reports a singular matrix)
  capture.output(single <- cox_fit(d, freqfixed = 0L, gamma = 0, freq = 0.5, maxiter = 1L,
                                   freqdesign = matrix(0, 0, 1)))
  expect_equal(single$freq, 1)
  expect_equal(live_blocks(), 0)
})

test_that("the simple and the record-table entries agree on one record per person", {
  skip_if_not(is.loaded("haplosurvdes", PACKAGE = "quorvane"))
  d <- ambiguous_data(120, seed = 8)
  n <- length(d$z)
  env <- design_env()
  common <- list(times = d$times, pairs = d$pairs, npairs = d$npairs, nhap = 4, px = 2,
                 pz = 1, env = env, freqfixed = 0L, freqdesign = diag(3),
                 gamma = c(0.1, -0.2, 0), iidflag = 1L, residflag = 1L, resample = 1L,
                 nsim = 5L, maxiter = 8L, xdesign = quote(xdose(x, z, h)),
                 zdesign = quote(zfirst(x, z, h)))
  set.seed(3)
  capture.output(simple <- do.call(simple_fit, c(common, list(id = d$id, x = cbind(d$z),
                                                              z = cbind(d$z))), quote = TRUE))
  # the record table: one record (0, exit] per person (runs when the
  # record-table entry is built into the package)
  status <- integer(n)
  status[d$id + 1] <- 1L
  set.seed(3)
  capture.output(records <- do.call(call_entry, c(list("haplosurvdesExt"), record_table_args(
    common, x = cbind(d$z), entry = rep(0, n), exit = d$time, id = seq_len(n) - 1L,
    status = status)), quote = TRUE))
  for (out in c("est", "estvar", "thetaout", "scoreout", "Iinv", "thetavar", "thetarobvar",
                "iidest", "iidbeta", "resid", "obsstat", "simstat", "gamma"))
    expect_equal(as.vector(records[[out]]), as.vector(simple[[out]]), tolerance = 1e-7,
                 info = out)
})

test_that("with beta fixed and gamma from the genotypes alone the variance is the genotype sandwich", {
  d <- ambiguous_data(100, seed = 12)
  n <- length(d$z)
  capture.output(fit <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z),
    pairs = d$pairs, npairs = d$npairs, nhap = 4, px = 2, pz = 1, env = design_env(),
    xdesign = quote(xdose(x, z, h)), zdesign = quote(zfirst(x, z, h)), betafixed = 1L,
    freqfixed = 0L, genoonly = 1L, freqdesign = diag(3), gamma = c(0, 0, 0), maxiter = 6L,
    betastart = 0.5))   # the last jumps have a singular G
  geno <- function(deriv) call_entry("genoLogLikeHpCall", as.integer(d$pairs),
    as.integer(d$npairs), 4L, as.integer(deriv), as.integer(n), as.double(fit$logodds),
    double(n), loglik = 0, score = double(3), personscore = double(3 * n),
    d2 = double(9))
  Iinv <- solve(-matrix(geno(3)$d2, 3))
  ps <- matrix(geno(2)$personscore, 3)
  expect_equal(fit$Iinv, Iinv, tolerance = 1e-8)
  expect_equal(fit$thetarobvar, Iinv %*% tcrossprod(ps) %*% Iinv, tolerance = 1e-8)
  expect_equal(fit$thetavar, fit$thetarobvar, tolerance = 1e-10)
  expect_equal(fit$gamma, fit$thetaout)
})

test_that("parameter, iteration and genotype trace blocks", {
  d <- ambiguous_data(15, seed = 2)
  out <- capture.output(invisible(simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z),
    pairs = d$pairs, npairs = d$npairs, nhap = 4, px = 1, pz = 1, env = design_env(),
    xdesign = quote(xone(x, z, h)), zdesign = quote(zfirst(x, z, h)), freqfixed = 0L,
    freqdesign = diag(3), gamma = c(0, 0, 0), maxiter = 1L, trace = 5L)))
  heads <- c(" Relative risk parameters beta ", "haplo-parameters ", "haplo-frequencies ",
             "haplo-parameters ", "score geno ", "D2loglike geno  ",
             " Newton-Raphson steps, sumscore 0 0.000000 10.000000 ",
             "====================Iteration 0 ==================== ", "Estimate beta ",
             "Score D l", "Information D^2 l", "simple D2 l", "delta ")
  at <- match(heads[1], out)
  for (h in heads[-1]) {
    nxt <- which(out == h)
    at <- nxt[nxt > at][1]
    expect_false(is.na(at), info = h)
  }
  expect_true(" 0.250000  0.250000  0.250000  0.250000 " %in% out)
  # the genotype block (trace > 4) comes before the parameter block
  expect_lt(which(out == "Vector lengthn=3 ")[1], match(heads[1], out))
})
