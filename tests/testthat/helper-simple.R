# Calls a simple survival entry with the 65 arguments built from named
# settings, directly through .C (with ties = 1, tolerance > 0 or report =
# TRUE the entry's ...Ext twin, with those and the fit report appended).  Persons are rows of `x` and `z` (matrices), sorted by exit time;
# `times` = c(t0, event times), `id` = 0-based person of each event time.
# With ties = 1, `times` = c(t0, distinct event times) and the events come
# from each person's `exit` time and `status` instead of `id`.
simple_fit <- function(times, id, x, z, pairs, npairs, nhap, px, pz, xdesign, zdesign,
                       env, betastart = rep(0, pz), maxiter = 20L, betafixed = 0L,
                       freqfixed = 1L, freq = rep(1 / nhap, nhap), logodds = NULL,
                       freqdesign = NULL, gamma = NULL, inbreed = NULL, trace = 0L,
                       resample = 0L, nsim = 1L, trim = 0L, residflag = 0L,
                       symmetrize = 0L, genoonly = 0L, stepsize = 1, lambda = 0,
                       lambdanext = 0, iidflag = 0L, est0 = NULL,
                       entry = "simplehaplosurvdes", ties = 0L, exit = 0, status = 0L,
                       tolerance = 0, report = ties != 0 || tolerance != 0, unread = list()) {
  n <- nrow(x)
  nT <- length(times)
  ng <- if (is.null(gamma)) 0L else length(gamma)
  if (is.null(logodds)) logodds <- rep(0, max(nhap - 1, 1))
  if (is.null(freqdesign)) freqdesign <- matrix(0, max(nhap - 1, 1), max(ng, 1))
  if (is.null(gamma)) gamma <- 0
  if (is.null(inbreed)) inbreed <- rep(0, n)
  np <- (if (betafixed == 0) pz else 0) + (if (freqfixed == 0) ng else 0)
  est <- matrix(0, nT, px + 1)
  if (!is.null(est0)) est[1, -1] <- est0
  args <- list(
    as.double(times), as.integer(nT), as.double(x), as.integer(n), as.integer(ncol(x)),
    as.double(z), as.integer(n), as.integer(ncol(z)), as.integer(n),
    double(1), as.double(exit), as.double(betastart), as.integer(maxiter),
    est = as.double(est), estvar = double(nT * (px + 1)), outzero = 1,
    Iinv = double(max(np^2, 1)), thetavar = double(max(np^2, 1)), as.integer(trace),
    as.integer(resample), as.integer(nsim), estvar2 = double(nT * (px + 1)),
    thetarobvar = double(max(np^2, 1)), simstat = double(nsim * 2 * px),
    obsstat = double(2 * px), scoreproc = double(nT * (np + 1)),
    simscorestat = double(nsim * max(pz, 1)), simscoreproc = double(nT * max(pz, 1) * 49),
    as.integer(trim), as.integer(id), as.integer(status), scoreout = double(max(np, 1)),
    resid = double(if (residflag == 1) nT * n else 1), 0L, as.integer(residflag), as.integer(symmetrize),
    as.integer(nhap), as.integer(pairs), as.integer(npairs), logodds = as.double(logodds),
    as.integer(betafixed), as.integer(freqfixed), as.integer(pz), as.integer(px),
    as.double(inbreed), 0L, 0L, 0L, as.integer(genoonly),
    0L, 0L, stepsize = as.double(stepsize), thetaout = double(max(np, 1)),
    lambda = as.double(lambda), as.double(lambdanext), xdesign, zdesign, env,
    as.double(freqdesign), gamma = as.double(gamma), as.integer(ng),
    freq = as.double(freq), iidest = double(if (iidflag == 1) nT * px * n else 1), iidbeta = double(n * max(pz, 1)),
    as.integer(iidflag))
  if (report) {
    # the twin takes no unread positions
    entry <- paste0(entry, "Ext")
    args <- c(args[-survival_unread_positions], list(as.integer(ties), as.double(tolerance)),
              quorvane:::report_arguments())
  }
  # `unread` puts anything in positions the entry does not read, by name
  at <- match(names(unread), names(quorvane:::entry_table(entry)))
  for (k in seq_along(unread)) args[at[k]] <- list(unread[[k]])
  out <- direct_entry_call(entry, args, names(unread))
  out$np <- np
  out$est <- matrix(out$est, nT, px + 1)
  out$estvar <- matrix(out$estvar, nT, px + 1)
  out$scoreproc <- matrix(out$scoreproc, nT, np + 1)
  out$Iinv <- matrix(out$Iinv[seq_len(np^2)], np, np)
  out$thetavar <- matrix(out$thetavar[seq_len(np^2)], np, np)
  out$thetarobvar <- matrix(out$thetarobvar[seq_len(np^2)], np, np)
  out
}

# Right-censored data with one unobserved pair per person drawn from the
# listed pairs, sorted by exit time (no ties); `hazard(z, h)` is the
# person's constant hazard given the pair.
simulate_simple <- function(n, pairs_of, hazard, censor = 0.5, seed = 1, zgen = rnorm) {
  set.seed(seed)
  z <- zgen(n)
  lists <- lapply(seq_len(n), function(i) pairs_of(i))
  true <- vapply(lists, function(l) sample.int(nrow(l), 1), 1L)
  rate <- vapply(seq_len(n), function(i) hazard(z[i], lists[[i]][true[i], ]), 1)
  t <- rexp(n, rate)
  cens <- rexp(n, censor)
  time <- pmin(t, cens)
  status <- as.integer(t <= cens)
  o <- order(time)
  list(z = z[o], time = time[o], status = status[o], lists = lists[o],
       times = c(0, time[o][status[o] == 1]), id = which(status[o] == 1) - 1L,
       pairs = unlist(lapply(lists[o], function(l) t(l))),
       npairs = vapply(lists[o], nrow, 1L))
}

# The arguments of the record-table entry's twin haplosurvdesExt for the
# settings of simple_fit (`common`), with one record per person: entry, exit,
# id, status; one event per grid time, the bound common$tolerance.
record_table_args <- function(common, x, entry, exit, id, status) {
  g <- function(name, default) if (is.null(common[[name]])) default else common[[name]]
  n <- nrow(x); nT <- length(common$times); px <- common$px; pz <- common$pz
  ng <- length(g("gamma", numeric(0)))
  np <- (if (g("betafixed", 0L) == 0) pz else 0) + (if (g("freqfixed", 1L) == 0) ng else 0)
  nsim <- g("nsim", 1L); nhap <- common$nhap
  list(as.double(common$times), as.integer(nT), as.double(x), as.integer(n),
       as.integer(ncol(x)), as.double(x), as.integer(n), as.integer(ncol(x)), as.integer(n),
       as.double(entry), as.double(exit), as.double(g("betastart", rep(0, pz))),
       as.integer(g("maxiter", 20L)), est = double(nT * (px + 1)),
       estvar = double(nT * (px + 1)), outzero = 1, Iinv = double(max(np^2, 1)),
       thetavar = double(max(np^2, 1)), as.integer(g("trace", 0L)),
       as.integer(g("resample", 0L)), as.integer(nsim), estvar2 = double(nT * (px + 1)),
       thetarobvar = double(max(np^2, 1)), simstat = double(nsim * 2 * px),
       obsstat = double(2 * px), scoreproc = double(nT * (np + 1)),
       simscorestat = double(nsim * max(pz, 1)), simscoreproc = double(nT * max(pz, 1) * 49),
       as.integer(g("trim", 0L)), as.integer(id), as.integer(status),
       scoreout = double(max(np, 1)), resid = double(nT * n), 0L,
       as.integer(g("residflag", 0L)), as.integer(g("symmetrize", 0L)), as.integer(nhap),
       as.integer(common$pairs), as.integer(common$npairs),
       logodds = as.double(g("logodds", rep(0, max(nhap - 1, 1)))),
       as.integer(g("betafixed", 0L)), as.integer(g("freqfixed", 1L)), as.integer(pz),
       as.integer(px), as.double(rep(0, n)), 0L, 0L, 0L,
       as.integer(g("genoonly", 0L)), 0L, 0L,
       stepsize = as.double(g("stepsize", 1)), thetaout = double(max(np, 1)),
       lambda = as.double(g("lambda", 0)), as.double(g("lambdanext", 0)), common$xdesign,
       common$zdesign, common$env, as.double(g("freqdesign", 0)),
       gamma = as.double(g("gamma", 0)), as.integer(ng),
       freq = as.double(g("freq", rep(1 / nhap, nhap))), iidest = double(nT * px * n),
       iidbeta = double(n * max(pz, 1)), as.integer(g("iidflag", 0L)),
       0L, as.double(g("tolerance", 0)), report = integer(24),
       report_values = double(8))[-survival_unread_positions]
}

# The positions of the survival entries that are never read, which their
# ...Ext twins do not take.
survival_unread_positions <- c(34, 46, 47, 48, 50, 51)

# Two-haplotype-pair data: ambiguous persons list (0,3) and (1,2).
ambiguous_data <- function(n, seed, censor = 0.5) {
  f <- c(0.3, 0.2, 0.25, 0.25)
  pairs_of <- function(i) {
    p <- sample(0:3, 2, replace = TRUE, prob = f)
    ambiguous <- all(sort(p) == c(0, 3)) || all(sort(p) == c(1, 2))
    if (ambiguous) rbind(c(0, 3), c(1, 2))[sample(2), ] else matrix(p, 1)
  }
  d <- simulate_simple(n, pairs_of, function(z, h) (1 + 2 * sum(h == 0)) * exp(0.5 * z),
                       censor = censor, seed = seed)
  d$f <- f
  d
}
