# Shared pieces of the competing-risks tests: haplotype frequencies as a
# multinomial logit on a frequency design, a small data set with uncertain
# haplotype pairs, the entries' argument lists, and an R reference built from
# the model's defining equations.

freq_from_gamma <- function(gamma, freqdesign) {
  e <- exp(c(freqdesign %*% gamma, 0))
  e / sum(e)
}

# Central differences of f (vector-valued) at x.
num_jacobian <- function(f, x, h = 1e-6) {
  f0 <- f(x)
  J <- matrix(0, length(f0), length(x))
  for (k in seq_along(x)) {
    e <- replace(numeric(length(x)), k, h)
    J[, k] <- (f(x + e) - f(x - e)) / (2 * h)
  }
  J
}

# Newton's method on the system f(x) = 0 with a numerical Jacobian.
newton_root <- function(f, x, tol = 1e-12, maxit = 100) {
  for (it in seq_len(maxit)) {
    fx <- f(x)
    step <- solve(num_jacobian(f, x), fx)
    x <- x - step
    if (sum(abs(step)) < tol) break
  }
  x
}

# Competing-risks data: n persons, each with 1 to 3 compatible pairs of 3
# haplotypes, in clusters of two; some persons censored exactly at grid times.
cif_fixture <- function(n = 40, seed = 7, nclust = n / 2, ntimes = 5) {
  set.seed(seed)
  catalogue <- list(c(0L, 0L), c(0L, 1L), c(1L, 1L), c(0L, 2L), c(1L, 2L), c(2L, 2L))
  lists <- lapply(seq_len(n), function(i) catalogue[sort(sample(6, sample(3, 1)))])
  ptime <- round(rexp(n, 0.7), 3)
  cause <- sample(1:2, n, replace = TRUE)
  status <- rbinom(n, 1, 0.75)
  cause[status == 0] <- 0L
  times <- sort(unique(quantile(ptime[status == 1], seq(0.2, 0.85, length.out = ntimes),
                                type = 1, names = FALSE)))
  # two persons censored exactly at the second and fourth grid times
  cens_at <- c(2, min(4, length(times)))
  ptime[1:2] <- times[cens_at]
  status[1:2] <- 0L
  cause[1:2] <- 0L
  freqdesign <- matrix(c(1, 0.5, 0, 1), 2)
  gamma <- c(0.4, -0.3)
  list(n = n, nhap = 3L, lists = lists,
       pairs = as.integer(unlist(lists)), npairs = lengths(lists),
       ptime = ptime, status = as.integer(status), cause = as.integer(cause),
       Gcens = exp(-0.15 * ptime),
       X = cbind(1, runif(n)), Z = cbind(runif(n), rbinom(n, 1, 0.5)),
       cluster = as.integer(rep(seq_len(nclust), length.out = n) - 1L), nclust = nclust,
       times = times, freqdesign = freqdesign, gamma = gamma,
       freq = freq_from_gamma(gamma, freqdesign),
       iidfreq = matrix(rnorm(n * 2, sd = 0.05), n, 2))
}

cif_env <- function() {
  env <- new.env()
  # x(h): intercept, covariate, copies of haplotype 0; the matched forms see
  # the donor's and the patient's copies of haplotype 0 differently.
  env$desx <- function(x, h) c(1, 0.5 * x[2], 0.3 * sum(h == 0))
  env$desxM <- function(x, hd, hp) c(1, 0.5 * x[2], 0.3 * sum(hd == 0) + 0.1 * sum(hp == 1))
  env$desz <- function(z, x, h) c(z[1] * sum(h == 1), z[2])
  env$deszM <- function(z, x, hd, hp) c(z[1] * sum(hd == 1), z[2] + 0.2 * sum(hp == 2))
  env$deszx <- function(x, h) c(1, 0.3 * sum(h == 0))
  env$deszxM <- function(x, hd, hp) c(1, 0.3 * sum(hd == 0) + 0.1 * sum(hp == 2))
  env
}

# The 53 arguments of the time-varying entries (names as the host passes them).
timevarying_args <- function(fx, link = 1L, px = 3L, betastart = c(0.2, 0.1, 0.1),
                             maxiter = 30L, resample = 0L, nsim = 1L, freqfixed = 0L,
                             trace = 0L, traceprs = 0L, iidflag = 1L, trim = 0L,
                             testtype = 0L, xdesign = quote(desx(x, h)), env = cif_env(),
                             semi = 0L, pz = 2L, zdesign = quote(desz(z, x, h)),
                             tpow = rep(1, pz), gam = rep(0, pz), est = NULL) {
  T <- length(fx$times)
  nclust <- fx$nclust
  list(times = as.double(fx$times), Ntimes = as.integer(T), ptime = fx$ptime, status = fx$status,
       cause = fx$cause, Gcens = fx$Gcens, X = as.double(fx$X), npersons = as.integer(fx$n),
       ncolX = ncol(fx$X), maxiter = as.integer(maxiter), betastart = as.double(betastart),
       scoreproc = double(T * (px + 1)), unused1 = 0,
       est = if (is.null(est)) double(T * (px + 1)) else as.double(est),
       estvar = double(T * (px + 1)), resample = as.integer(resample),
       nsim = as.integer(nsim), unused2 = 0, simstat = double(nsim * 3 * px),
       obsstat = double(3 * px), obsproc = double(T * (px + 1)),
       simproc = double(T * px * 50), trim = as.integer(trim), gam = as.double(gam),
       gamvar = double(pz * pz), semi = as.integer(semi), Z = as.double(fx$Z),
       ncolZ = ncol(fx$Z), link = as.integer(link), bconst = double(px), targetcause = 1L,
       testtype = as.integer(testtype), trace = as.integer(trace),
       iidest = double(T * px * nclust), iidgam = double(nclust * pz),
       iidflag = as.integer(iidflag), tpow = as.double(tpow), cluster = fx$cluster,
       nclust = as.integer(nclust), freqfixed = as.integer(freqfixed), freq = fx$freq,
       iidfreq = as.double(fx$iidfreq), ng = ncol(fx$freqdesign), nhap = fx$nhap,
       pairs = fx$pairs, npairs = as.integer(fx$npairs), xdesign = xdesign,
       zdesign = zdesign, env = env, px = as.integer(px), pz = as.integer(pz),
       freqdesign = as.double(fx$freqdesign), traceprs = as.integer(traceprs))
}

# The 52 arguments of the semiparametric entries, from the same settings.
# (positions 1-10, 12-39, 41-52, 40, 53 of the time-varying list).
semi_order <- c(1:10, 12:39, 41:52, 40, 53)
semi_args <- function(...) timevarying_args(...)[semi_order]

run_entry <- function(name, args) do.call(call_entry, c(list(name), args), quote = TRUE)

grid_block <- function(out, T, k) matrix(out, T, k)

# --- R reference of the model ------------------------------------------------

# Every person's rows: the design rows and the prior weights as a function of
# the frequencies.  A single person has one row per pair; a couple one per
# (donor pair, patient pair), donor-major.
reference_rows <- function(fx, xdes, zdes = NULL, couples = FALSE) {
  lapply(seq_len(fx$n), function(i) {
    L <- fx$lists[[i]]
    x <- fx$X[i, ]
    z <- fx$Z[i, ]
    combos <- if (couples) expand.grid(m = seq_along(L), k = seq_along(L))[, 2:1]
              else data.frame(k = seq_along(L), m = seq_along(L))
    rowsx <- t(mapply(function(k, m) if (couples) xdes(x, L[[k]], L[[m]]) else xdes(x, L[[k]]),
                      combos$k, combos$m))
    rowsz <- if (!is.null(zdes))
      t(mapply(function(k, m) if (couples) zdes(z, x, L[[k]], L[[m]]) else zdes(z, x, L[[k]]),
               combos$k, combos$m))
    weights <- function(freq) {
      P <- vapply(L, function(h) freq[h[1] + 1] * freq[h[2] + 1], 0)
      w <- if (couples) P[combos$k] * P[combos$m] else P
      w / sum(w)
    }
    list(x = matrix(rowsx, nrow = nrow(combos)), z = if (!is.null(rowsz))
      matrix(rowsz, nrow = nrow(combos)), weights = weights)
  })
}

# F_i, D_i = dF_i/dA, DG_i = dF_i/dgamma at time t.
reference_terms <- function(rows, freq, A, t, link, gamma = NULL, tpow = NULL) {
  n <- length(rows)
  px <- length(A)
  pz <- length(gamma)
  F <- numeric(n)
  D <- matrix(0, n, px)
  DG <- matrix(0, n, pz)
  for (i in seq_len(n)) {
    R <- rows[[i]]
    w <- R$weights(freq)
    eta <- drop(R$x %*% A)
    tf <- if (pz) t^tpow else numeric(0)
    W <- if (pz) drop(R$z %*% (gamma * tf)) else 0
    if (link == 1) { Fr <- 1 - exp(-eta - W); slope <- exp(-eta - W) }
    else { h <- exp(eta + W); Fr <- 1 - exp(-h); slope <- exp(-h) * h }
    F[i] <- sum(w * Fr)
    D[i, ] <- colSums(w * slope * R$x)
    if (pz) DG[i, ] <- colSums(w * slope * sweep(R$z, 2, tf, `*`))
  }
  list(F = F, D = D, DG = DG)
}

reference_residual <- function(fx, F, t) {
  delta <- fx$ptime <= t & fx$cause == 1
  delta / pmax(fx$Gcens, 0.001) - F
}

# dF_i / d(haplotype parameters) by central differences through the frequencies.
reference_dFq <- function(fx, rows, A, t, link, gamma = NULL, tpow = NULL) {
  num_jacobian(function(g) {
    reference_terms(rows, freq_from_gamma(g, fx$freqdesign), A, t, link, gamma, tpow)$F
  }, fx$gamma)
}

# Root of the score at time t, and the cluster iid terms
#   e_c = (D'D)^-1 (sum_{i in c} D_i r_i - M a_c + V_c),  M = D' dF/dgamma.
reference_fit <- function(fx, rows, t, link, start, freqfixed = FALSE) {
  score <- function(b) {
    R <- reference_terms(rows, fx$freq, b, t, link)
    drop(crossprod(R$D, reference_residual(fx, R$F, t)))
  }
  beta <- newton_root(score, start)
  R <- reference_terms(rows, fx$freq, beta, t, link)
  r <- reference_residual(fx, R$F, t)
  Iinv <- solve(crossprod(R$D))
  Uc <- rowsum(R$D * r, fx$cluster, reorder = TRUE)
  if (!freqfixed) {
    M <- crossprod(R$D, reference_dFq(fx, rows, beta, t, link))
    Uc <- Uc - fx$iidfreq[seq_len(fx$nclust), ] %*% t(M)
  }
  w <- (fx$ptime <= t & fx$cause == 1) / fx$Gcens
  cc <- colSums(R$D * w) / sum(fx$ptime >= t)
  ncens <- tabulate(fx$cluster[fx$status == 0 & fx$ptime == t] + 1, fx$nclust)
  Uc <- Uc + outer(ncens, cc)
  e <- Uc %*% Iinv
  list(beta = beta, var = colSums(e^2), iid = e)
}

# The semiparametric fit's two estimating equations in theta = (A(t_0..t_T-1)
# as a T x px block, gamma):
#   DA_s' r_s = 0 at every grid time,  sum_s dt_s DG_s' r_s = 0,
# solved by Newton's method, and the clusters' iid terms J^-1 (psi_c - M a_c)
# with J the Gauss-Newton derivative of the equations.
reference_semi <- function(fx, rows, link, tpow, start_A, start_gamma, freqfixed = FALSE) {
  times <- fx$times; T <- length(times); px <- ncol(start_A); pz <- length(start_gamma)
  dt <- c(0, diff(times))
  unpack <- function(theta) list(A = matrix(theta[seq_len(T * px)], T, px),
                                 gamma = theta[T * px + seq_len(pz)])
  terms_at <- function(p, s, freq = fx$freq)
    reference_terms(rows, freq, p$A[s, ], times[s], link, p$gamma, tpow)
  equations <- function(theta) {
    p <- unpack(theta)
    eqA <- matrix(0, T, px); eqg <- numeric(pz)
    for (s in seq_len(T)) {
      R <- terms_at(p, s)
      r <- reference_residual(fx, R$F, times[s])
      eqA[s, ] <- crossprod(R$D, r)
      eqg <- eqg + dt[s] * drop(crossprod(R$DG, r))
    }
    c(eqA, eqg)
  }
  theta <- newton_root(equations, c(start_A, start_gamma))
  p <- unpack(theta)
  # J, psi_c and M, unknowns ordered as theta
  nth <- T * px + pz
  idxA <- function(s) s + T * (seq_len(px) - 1)
  idxg <- T * px + seq_len(pz)
  J <- matrix(0, nth, nth)
  psi <- matrix(0, nth, fx$nclust)
  M <- matrix(0, nth, ncol(fx$freqdesign))
  for (s in seq_len(T)) {
    R <- terms_at(p, s)
    r <- reference_residual(fx, R$F, times[s])
    J[idxA(s), idxA(s)] <- crossprod(R$D)
    J[idxA(s), idxg] <- crossprod(R$D, R$DG)
    J[idxg, idxA(s)] <- dt[s] * crossprod(R$DG, R$D)
    J[idxg, idxg] <- J[idxg, idxg] + dt[s] * crossprod(R$DG)
    psi[idxA(s), ] <- t(rowsum(R$D * r, fx$cluster, reorder = TRUE))
    psi[idxg, ] <- psi[idxg, ] + dt[s] * t(rowsum(R$DG * r, fx$cluster, reorder = TRUE))
    if (!freqfixed) {
      dFq <- num_jacobian(function(g)
        terms_at(p, s, freq_from_gamma(g, fx$freqdesign))$F, fx$gamma)
      M[idxA(s), ] <- crossprod(R$D, dFq)
      M[idxg, ] <- M[idxg, ] + dt[s] * crossprod(R$DG, dFq)
    }
  }
  a <- t(fx$iidfreq[seq_len(fx$nclust), , drop = FALSE])
  iid <- solve(J, psi - M %*% a)
  list(A = p$A, gamma = p$gamma,
       varA = matrix(rowSums(iid[seq_len(T * px), , drop = FALSE]^2), T, px),
       iidA = iid[seq_len(T * px), , drop = FALSE], iidgamma = iid[idxg, , drop = FALSE],
       gamvar = tcrossprod(iid[idxg, , drop = FALSE]))
}

# Runs a semiparametric entry and returns its results in the reference's shape.
run_semi <- function(name, fx, ..., start_A) {
  T <- length(fx$times); px <- ncol(start_A)
  args <- semi_args(fx, px = px, est = cbind(0, start_A), ...)
  out <- run_entry(name, args)
  est <- matrix(out$est, T)
  list(out = out, est = est, A = est[, -1, drop = FALSE], gamma = out$gam,
       varA = matrix(out$estvar, T)[, -1, drop = FALSE],
       iidA = matrix(out$iidest, T * px), gamvar = matrix(out$gamvar, length(out$gam)),
       iidgamma = t(matrix(out$iidgam, fx$nclust)))
}
