# Calls a record-table survival entry (haplosurvdes or haplosurvmatch) with
# the 65 arguments built from a record table, directly through .C; returns
# the .C result list, whose elements carry the argument names.  With tied
# events jumping together (ties = 1), a convergence bound per person
# (tolerance > 0) or report = TRUE it calls the entry's ...Ext twin, which
# takes those and the fit report after the 65.  `unread` gives the contents
# of positions the entry never reads, by name.
surv_call <- function(times, xrec, zrec, entry, exit, id, status, pairs, npairs, nhap,
                      px, pz, xdesign, zdesign, env, betastart = rep(0, pz),
                      freq = rep(1 / nhap, nhap), freqdesign = diag(1, nhap - 1),
                      gamma = rep(0, ncol(as.matrix(freqdesign))), inbreed = rep(0, length(npairs)),
                      maxiter = 20L, betafixed = 0L, freqfixed = 1L, genoonly = 0L,
                      trace = 0L, resample = 0L, nsim = 1L, trim = 0L, residflag = 0L,
                      symmetrize = 0L, iidflag = 0L, stepsize = 1, lambda = 0,
                      lambdanext = 0, est0 = rep(0, px), name = "haplosurvdes", ties = 0L,
                      tolerance = 0, report = ties != 0 || tolerance != 0, fill = list(),
                      unread = list()) {
  xrec <- as.matrix(xrec)
  zrec <- as.matrix(zrec)
  nT <- length(times)
  n <- length(npairs)
  freqdesign <- as.matrix(freqdesign)
  ng <- ncol(freqdesign)
  np <- (if (betafixed == 0) pz else 0) + (if (freqfixed == 0) ng else 0)
  est <- matrix(0, nT, px + 1)
  est[1, -1] <- est0
  sz <- function(k) double(max(k, 1))
  args <- list(
    times = as.double(times), Ntimes = as.integer(nT), xrec = as.double(xrec),
    nrec = as.integer(nrow(xrec)), xcols = as.integer(ncol(xrec)), zrec = as.double(zrec),
    zld = as.integer(nrow(zrec)), zcols = as.integer(ncol(zrec)), npersons = as.integer(n),
    entry = as.double(entry), exit = as.double(exit), betastart = as.double(betastart),
    maxiter = as.integer(maxiter), est = as.double(est), estvar = sz(nT * (px + 1)),
    outzero = double(1), Iinv = sz(np * np), thetavar = sz(np * np), trace = as.integer(trace),
    resample = as.integer(resample), nsim = as.integer(nsim), estvar2 = sz(nT * (px + 1)),
    thetarobvar = sz(np * np), simstat = sz(nsim * 2 * px), obsstat = sz(2 * px),
    scoreproc = sz(nT * (np + 1)), simscorestat = sz(nsim * pz),
    simscoreproc = sz(nT * pz * 49), trim = as.integer(trim), id = as.integer(id),
    status = as.integer(status), scoreout = sz(np), resid = sz(nT * n), unused34 = 0L,
    residflag = as.integer(residflag), symmetrize = as.integer(symmetrize),
    nhap = as.integer(nhap), pairs = as.integer(pairs), npairs = as.integer(npairs),
    logodds = sz(nhap - 1), betafixed = as.integer(betafixed),
    freqfixed = as.integer(freqfixed), pz = as.integer(pz), px = as.integer(px),
    inbreed = as.double(inbreed), unused46 = 0L, unused47 = 0L, unused48 = 0L,
    genoonly = as.integer(genoonly), unused50 = 0L, unused51 = 0L,
    stepsize = as.double(stepsize), thetaout = sz(np), lambda = as.double(lambda),
    lambdanext = as.double(lambdanext), xdesign = xdesign, zdesign = zdesign, env = env,
    freqdesign = as.double(freqdesign), gamma = as.double(gamma), ng = as.integer(ng),
    freq = as.double(freq), iidest = sz(nT * px * n), iidbeta = sz(n * pz),
    iidflag = as.integer(iidflag))
  # `fill` replaces the starting contents of output arrays.
  for (a in names(fill)) args[[a]] <- as.double(fill[[a]])
  if (report) {
    # the twin takes no unread positions
    name <- paste0(name, "Ext")
    args <- c(args[!startsWith(names(args), "unused")],
              list(ties = as.integer(ties), tolerance = as.double(tolerance)),
              quorvane:::report_arguments())
  }
  # `unread` puts anything in positions the entry does not read
  for (a in names(unread)) args[a] <- list(unread[[a]])
  direct_entry_call(name, args, names(unread))
}

# Environment whose xdes/zdes return the fixed design functions' values.
design_env <- function(xdes, zdes) {
  env <- new.env()
  env$xdes <- xdes
  env$zdes <- zdes
  env
}

# Right-censored survival data with distinct event times and one known pair
# per person: hazard exp(z'beta) with z = (z1, z2).
cox_fixture <- function(n = 60, beta = c(0.5, -0.4), seed = 1, entry = FALSE) {
  set.seed(seed)
  z <- cbind(rnorm(n), rbinom(n, 1, 0.5))
  t <- rexp(n, exp(drop(z %*% beta)))
  cens <- rexp(n, 0.3)
  start <- if (entry) runif(n, 0, 0.3) else rep(0, n)
  keep <- t > start & cens > start
  z <- z[keep, , drop = FALSE]
  start <- start[keep]
  time <- pmin(t, cens)[keep]
  status <- as.integer(t <= cens)[keep]
  list(z = z, start = start, time = time, status = status, n = length(time))
}

# Cox regression with a Breslow baseline written out from its defining
# equations on start-stop data (one event per jump time), at coefficients
# beta: the baseline increments, the score, the information, the score and
# influence residuals, and the influence terms of the cumulative baseline.
breslow_reference <- function(start, stop, status, id, z, beta) {
  z <- as.matrix(z)
  n <- max(id) + 1
  tk <- sort(stop[status == 1])
  r <- exp(drop(z %*% beta))
  p <- ncol(z)
  K <- length(tk)
  dA <- numeric(K); zbar <- matrix(0, K, p); dM <- matrix(0, K, n)
  U <- numeric(p); I <- matrix(0, p, p); Sqq <- matrix(0, p, p)
  W <- array(0, c(K, n, p)); Ik <- array(0, c(K, p, p)); Uproc <- matrix(0, K, p)
  e <- matrix(0, n, p)
  for (k in seq_len(K)) {
    at <- start < tk[k] & tk[k] <= stop
    j <- which(stop == tk[k] & status == 1)
    S0 <- sum(r[at])
    zbar[k, ] <- colSums(r[at] * z[at, , drop = FALSE]) / S0
    dA[k] <- 1 / S0
    dN <- numeric(n); dN[id[j] + 1] <- 1
    Y <- numeric(n); Y[id[at] + 1] <- 1
    ri <- numeric(n); zi <- matrix(0, n, p)
    ri[id[at] + 1] <- r[at]; zi[id[at] + 1, ] <- z[at, ]
    dM[k, ] <- dN - Y * ri * dA[k]
    zc <- sweep(zi, 2, zbar[k, ])
    e <- e + zc * dM[k, ] * Y
    qj <- z[j, ] - zbar[k, ]
    U <- U + qj
    Sqq <- Sqq + tcrossprod(qj)
    I <- I + crossprod(zc * sqrt(Y * ri * dA[k]))
    W[k, , ] <- e
    Ik[k, , ] <- I
    Uproc[k, ] <- U
  }
  Hinv <- solve(I)
  eps <- e %*% Hinv
  Ath <- apply(zbar * dA, 2, cumsum)
  psi <- apply(dM * dA, 2, cumsum) - Ath %*% t(eps)      # K x n
  Wt <- W
  for (k in seq_len(K)) Wt[k, , ] <- W[k, , ] - eps %*% Ik[k, , ]
  list(times = tk, A = cumsum(dA), U = U, I = I, Hinv = Hinv,
       thetavar = Hinv %*% Sqq %*% Hinv, eps = eps, thetarobvar = crossprod(eps),
       psi = psi, estvar = rowSums(psi^2), resid = dM, Uproc = Uproc, Wt = Wt,
       scorevar = apply(Wt^2, c(1, 3), sum))
}

# Reads the time-indexed outputs of a survival entry result as matrices.
surv_outputs <- function(r) {
  nT <- r$Ntimes; px <- r$px; n <- r$npersons
  np <- length(r$thetaout)
  list(est = matrix(r$est, nT), estvar = matrix(r$estvar, nT),
       scoreproc = matrix(r$scoreproc, nT), resid = matrix(r$resid, nT),
       iidest = array(r$iidest, c(nT, px, n)), iidbeta = matrix(r$iidbeta, n),
       Iinv = matrix(r$Iinv, np), thetavar = matrix(r$thetavar, np),
       thetarobvar = matrix(r$thetarobvar, np))
}
