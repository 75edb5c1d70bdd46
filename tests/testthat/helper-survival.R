# Calls a record-table survival entry (haplosurvdes or haplosurvmatch) with
# the 65 arguments built from a record table; returns the .C result list,
# whose elements carry the argument names.
surv_call <- function(times, xrec, zrec, entry, exit, id, status, pairs, npairs, nhap,
                      px, pz, xdesign, zdesign, env, betastart = rep(0, pz),
                      freq = rep(1 / nhap, nhap), freqdesign = diag(1, nhap - 1),
                      gamma = rep(0, ncol(as.matrix(freqdesign))), inbreed = rep(0, length(npairs)),
                      maxiter = 20L, betafixed = 0L, freqfixed = 1L, genoonly = 0L,
                      trace = 0L, resample = 0L, nsim = 1L, trim = 0L, residflag = 0L,
                      symmetrize = 0L, iidflag = 0L, stepsize = 1, lambda = 0,
                      lambdanext = 0, est0 = rep(0, px), name = "haplosurvdes") {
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
  call_entry(name,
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
