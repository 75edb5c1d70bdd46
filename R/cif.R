# Cumulative incidence regression for one cause among competing causes, with
# the haplotype pair known only up to the list compatible with the genotype.
#
# The model at a grid time t, for a person with pair h, is
#   additive link:     F(t | h) = 1 - exp(-x(h)'b(t) - t z(h)'gamma)
#   proportional link: F(t | h) = 1 - exp(-exp(x(h)'b(t) + z(h)'gamma))
# and the person's incidence is the frequency-weighted average over the pairs.
# Censoring enters through inverse-probability weights G(T_i-) from the
# Kaplan-Meier estimate of the censoring distribution.

cif_links <- c(additive = 1L, proportional = 2L)

hap_cif <- function(formula, data, pairs, cause = 1, cens_code = 0,
                    xdesign, zdesign = NULL, tpow = NULL, times = NULL,
                    link = c("additive", "proportional"), matched = FALSE,
                    cluster = NULL, freq = NULL, Gcens = NULL, nsim = 500,
                    maxiter = 30, start = NULL, trace = 0) {
  call <- match.call()
  cif_check_flag(matched, "matched")
  link <- cif_link(link)
  pairs <- cif_check_pairs(pairs)
  resp <- cif_response(formula, data, cause, cens_code, pairs)
  n <- length(resp$time)
  cl <- cif_cluster(cluster, data, n)
  Gcens <- if (is.null(Gcens)) censoring_weights(resp$time, resp$status == resp$cens_code)
           else cif_check_weights(Gcens, n)
  times <- cif_grid(times, resp)
  nsim <- cif_check_count(nsim, "nsim", min = 1)
  maxiter <- cif_check_count(maxiter, "maxiter", min = 1)
  trace <- cif_check_count(trace, "trace", min = 0)

  xd <- cif_design(xdesign, "xdesign", resp$X, pairs, matched)
  semi <- !is.null(zdesign)
  zd <- if (semi) cif_design(zdesign, "zdesign", resp$X, pairs, matched) else NULL
  tpow <- if (semi) cif_tpow(tpow, ncol(zd$rows), link) else NULL
  fr <- cif_freq(freq, pairs, cl)
  start <- cif_start(start, xd, resp, Gcens, times, link)

  args <- cif_entry_args(resp, pairs, Gcens, times, link, xd, zd, tpow, cl, fr, start,
                         nsim, maxiter, trace, matched)
  entry <- if (matched) { if (semi) "crfitsemimatch" else "cifhaplomatch" }
           else { if (semi) "semihaplo" else "haplocif" }
  out <- cif_run(entry, args)
  fit <- cif_result(out, args, xd, zd, resp, fr, link, matched, entry)
  fit$call <- call
  fit$Gcens <- Gcens
  fit$cluster <- cl$id
  cif_warn(fit)
  fit
}

cif_link <- function(link) {
  if (is.numeric(link) && length(link) == 1 && !is.na(link)) {
    if (!link %in% cif_links)
      stop("'link' must be 1 (additive) or 2 (proportional), not ", link, call. = FALSE)
    return(names(cif_links)[cif_links == link])
  }
  if (!is.character(link) || length(link) < 1 || anyNA(link))
    stop("'link' must be \"additive\" or \"proportional\"", call. = FALSE)
  if (length(link) > 1) link <- link[1]
  hit <- pmatch(link, names(cif_links))
  if (is.na(hit))
    stop("'link' must be \"additive\" or \"proportional\", not \"", link, "\"", call. = FALSE)
  names(cif_links)[hit]
}

# Time, cause codes and covariate rows from the formula.  The response is
# either cbind(time, cause) with numeric cause codes (censoring = cens_code) or
# a survival::Surv(time, event) object with a factor event (first level =
# censored), in which case 'cause' may be a level name.
cif_response <- function(formula, data, cause, cens_code, pairs) {
  if (!inherits(formula, "formula") || length(formula) != 3)
    stop("'formula' must be a two-sided formula such as cbind(time, cause) ~ age",
         call. = FALSE)
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  n <- length(pairs$npairs)
  if (nrow(data) != n)
    stop("'data' has ", nrow(data), " rows but 'pairs' has ", n,
         " persons; give one row per person, in the order of 'pairs'", call. = FALSE)
  mf <- tryCatch(stats::model.frame(formula, data, na.action = stats::na.pass),
                 error = function(e) stop("'formula' cannot be evaluated in 'data': ",
                                          conditionMessage(e), call. = FALSE))
  y <- stats::model.response(mf)
  if (inherits(y, "Surv")) {
    if (attr(y, "type") != "mstate")
      stop("'formula': a Surv() response needs a factor event (first level = censored)",
           call. = FALSE)
    states <- attr(y, "states")
    time <- as.numeric(y[, "time"])
    status <- as.integer(y[, "status"])
    cens_code <- 0L
    if (is.character(cause)) {
      code <- match(cause, states)
      if (length(cause) != 1 || is.na(code))
        stop("'cause' must be one of the event levels: ",
             paste(states, collapse = ", "), call. = FALSE)
      cause <- code
    }
    labels <- c("(censored)", states)
  } else {
    if (!is.matrix(y) || ncol(y) != 2 || !is.numeric(y))
      stop("'formula': the response must be cbind(time, cause) or Surv(time, event)",
           call. = FALSE)
    time <- as.numeric(y[, 1])
    status <- y[, 2]
    if (anyNA(status) || any(status != round(status)))
      stop("'formula': the cause codes must be whole numbers without missing values",
           call. = FALSE)
    status <- as.integer(status)
    labels <- NULL
  }
  if (anyNA(time) || any(!is.finite(time)) || any(time < 0))
    stop("'formula': the times must be finite, non-negative and not missing", call. = FALSE)
  if (anyNA(status))
    stop("'formula': the cause codes must not be missing", call. = FALSE)
  if (!is.numeric(cens_code) || length(cens_code) != 1 || is.na(cens_code))
    stop("'cens_code' must be a single number", call. = FALSE)
  if (!is.numeric(cause) || length(cause) != 1 || is.na(cause) || cause == cens_code)
    stop("'cause' must be a single cause code other than the censoring code", call. = FALSE)
  if (!any(status == cause))
    stop("'cause': no event of cause ", cause, " in the data (codes seen: ",
         paste(sort(unique(status)), collapse = ", "), ")", call. = FALSE)
  X <- stats::model.matrix(stats::delete.response(stats::terms(mf)), mf)
  X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  if (anyNA(X)) {
    bad <- colnames(X)[colSums(is.na(X)) > 0]
    stop("'data': missing values in covariate ", paste(bad, collapse = ", "), call. = FALSE)
  }
  list(time = time, status = status, cause = as.integer(cause),
       cens_code = as.integer(cens_code), labels = labels, X = X)
}

# G(T_i-), the Kaplan-Meier estimate of the censoring survival just before each
# person's time: censorings tied with an event count as occurring after it.
censoring_weights <- function(time, censored) {
  km <- survival::survfit(survival::Surv(time, censored) ~ 1)
  before <- findInterval(time, km$time, left.open = TRUE)
  c(1, km$surv)[before + 1]
}

cif_check_weights <- function(Gcens, n) {
  if (!is.numeric(Gcens) || length(Gcens) != n)
    stop("'Gcens' must be a numeric vector with one weight per person (", n, ")",
         call. = FALSE)
  if (anyNA(Gcens) || any(!is.finite(Gcens)) || any(Gcens <= 0) || any(Gcens > 1))
    stop("'Gcens' must hold censoring-survival probabilities in (0, 1]", call. = FALSE)
  as.numeric(Gcens)
}

# Default grid: the distinct event times of the cause of interest, at most 50
# of them spread evenly over their range of ranks.
cif_grid <- function(times, resp) {
  ev <- sort(unique(resp$time[resp$status == resp$cause]))
  if (is.null(times)) {
    if (length(ev) > 50) ev <- ev[unique(round(seq(1, length(ev), length.out = 50)))]
    return(ev)
  }
  if (!is.numeric(times) || length(times) < 1 || anyNA(times) || any(!is.finite(times)))
    stop("'times' must be a numeric vector of finite grid times", call. = FALSE)
  if (any(diff(times) <= 0)) stop("'times' must be strictly increasing", call. = FALSE)
  if (times[1] < ev[1] || times[length(times)] > max(resp$time))
    stop("'times' must lie within the follow-up of cause ", resp$cause, ": from its first ",
         "event (", format(ev[1]), ") to the last observed time (",
         format(max(resp$time)), ")", call. = FALSE)
  as.numeric(times)
}

cif_tpow <- function(tpow, pz, link) {
  if (is.null(tpow)) return(rep(if (link == "additive") 1 else 0, pz))
  if (!is.numeric(tpow) || anyNA(tpow) || any(!is.finite(tpow)) ||
      !length(tpow) %in% c(1, pz))
    stop("'tpow' must hold ", paste(unique(c(1, pz)), collapse = " or "), " finite time powers (one per column of z(h))",
         call. = FALSE)
  rep_len(as.numeric(tpow), pz)
}

# Clusters: a vector or the name of a column of 'data'; one per person by default.
cif_cluster <- function(cluster, data, n) {
  if (is.null(cluster)) return(list(id = seq_len(n) - 1L, n = n, labels = NULL))
  if (is.character(cluster) && length(cluster) == 1 && n != 1) {
    if (!cluster %in% names(data))
      stop("'cluster': no column \"", cluster, "\" in 'data'", call. = FALSE)
    cluster <- data[[cluster]]
  }
  if (length(cluster) != n || anyNA(cluster))
    stop("'cluster' must give a cluster for each of the ", n, " persons, without missing ",
         "values", call. = FALSE)
  labels <- unique(cluster)
  list(id = match(cluster, labels) - 1L, n = length(labels), labels = labels)
}

cif_check_pairs <- function(pairs) {
  if (!inherits(pairs, "hap_pairs"))
    stop("'pairs' must be a haplotype-pairs object made by hap_pairs()", call. = FALSE)
  if (any(pairs$npairs < 1))
    stop("'pairs': person ", which(pairs$npairs < 1)[1], " has no compatible haplotype pair",
         call. = FALSE)
  pairs
}

# Starting coefficients: zero, except that a design column equal to 1 for
# every pair starts at the link's value of the crude weighted incidence at the
# first grid time (the proportional link diverges from a start far off).
cif_start <- function(start, xd, resp, Gcens, times, link) {
  px <- ncol(xd$rows)
  if (!is.null(start)) {
    if (!is.numeric(start) || length(start) != px || anyNA(start) || any(!is.finite(start)))
      stop("'start' must hold ", px, " finite starting values (one per column of x(h))",
           call. = FALSE)
    return(as.numeric(start))
  }
  b <- numeric(px)
  one <- which(apply(xd$rows, 2, function(v) all(v == 1)))
  if (length(one)) {
    hit <- resp$time <= times[1] & resp$status == resp$cause
    F0 <- min(max(mean(hit / pmax(Gcens, 0.001)), 0.01), 0.99)
    b[one[1]] <- if (link == "additive") -log(1 - F0) else log(-log(1 - F0))
  }
  b
}

# The user's design function, called by the library as xdesign(x, h) (or
# xdesign(x, hd, hp) for matched couples) in an environment of its own.  The
# wrapper gives the function the covariates with their names and each pair as
# its two haplotype labels.  It is evaluated here once for every pair (or
# donor/patient combination) first, so that a failing or ill-shaped design is
# reported in R with the person and pair, and to learn its length and names.
cif_design <- function(fun, argname, X, pairs, matched) {
  args <- if (matched) "(x, hd, hp)" else "(x, h)"
  if (!is.function(fun))
    stop("'", argname, "' must be a function", args, " returning the design row",
         call. = FALSE)
  wrapper <- cif_design_wrapper(fun, colnames(X), pairs$haplotypes, matched)
  list(wrapper = wrapper, rows = cif_design_rows(wrapper, argname, X, pairs, matched))
}

# The design calls as the library evaluates them, in one environment holding
# both wrappers.
cif_design_calls <- function(xd, zd, matched) {
  env <- new.env(parent = baseenv())
  env$xdesign <- xd$wrapper
  h <- if (matched) list(quote(hd), quote(hp)) else list(quote(h))
  calls <- list(x = as.call(c(quote(xdesign), quote(x), h)), z = NULL, env = env)
  if (!is.null(zd)) {
    env$zdesign <- zd$wrapper
    calls$z <- as.call(c(quote(zdesign), quote(z), h))
  }
  calls
}

cif_design_wrapper <- function(fun, covnames, haplotypes, matched) {
  ncov <- length(covnames)
  row <- function(x) stats::setNames(x[seq_len(ncov)], covnames)
  if (matched)
    function(x, hd, hp) fun(row(x), haplotypes[hd + 1], haplotypes[hp + 1])
  else
    function(x, h) fun(row(x), haplotypes[h + 1])
}

# Rows in the library's order: persons in turn, their pairs in list order; for
# couples every (donor pair, patient pair) combination, donor pair outermost.
cif_design_rows <- function(wrapper, argname, X, pairs, matched) {
  first <- cumsum(c(0L, pairs$npairs))
  hap <- pairs$haplotypes
  rows <- vector("list", sum(if (matched) pairs$npairs^2 else pairs$npairs))
  r <- 0L
  what <- NULL
  for (i in seq_along(pairs$npairs)) {
    own <- pairs$pairs[first[i] + seq_len(pairs$npairs[i]), , drop = FALSE]
    combos <- if (matched) expand.grid(p = seq_len(nrow(own)), d = seq_len(nrow(own)))[, 2:1]
              else data.frame(d = seq_len(nrow(own)))
    for (k in seq_len(nrow(combos))) {
      h <- as.double(own[combos$d[k], ])
      label <- paste0("pair (", paste(hap[h + 1], collapse = ", "), ")")
      v <- tryCatch(
        if (matched) {
          hp <- as.double(own[combos$p[k], ])
          label <- paste0("donor ", label, ", patient pair (",
                          paste(hap[hp + 1], collapse = ", "), ")")
          wrapper(X[i, ], h, hp)
        } else wrapper(X[i, ], h),
        error = function(e) stop("'", argname, "' failed for person ", i, ", ", label, ": ",
                                 conditionMessage(e), call. = FALSE))
      if (!(is.numeric(v) || is.logical(v)) || is.factor(v) || length(v) < 1 ||
          anyNA(v) || any(!is.finite(v)))
        stop("'", argname, "' must return finite numbers; for person ", i, ", ", label,
             " it returned ", if (length(v)) paste(format(v), collapse = " ") else "nothing",
             call. = FALSE)
      if (is.null(what)) what <- list(length = length(v), names = names(v), where = i)
      if (length(v) != what$length)
        stop("'", argname, "' returned ", length(v), " values for person ", i, ", ", label,
             " but ", what$length, " for person ", what$where, call. = FALSE)
      r <- r + 1L
      rows[[r]] <- as.double(v)
    }
  }
  m <- matrix(unlist(rows), ncol = what$length, byrow = TRUE)
  colnames(m) <- if (is.null(what$names) || any(what$names == ""))
                   paste0(argname, seq_len(what$length)) else what$names
  m
}

# Haplotype frequencies: estimated by hap_freq() (the default, or a fit given),
# whose per-person influence terms, summed per cluster, carry the frequency
# uncertainty into the variances; or a fixed vector of frequencies.
cif_freq <- function(freq, pairs, cl) {
  nhap <- length(pairs$haplotypes)
  n <- length(pairs$npairs)
  if (is.null(freq)) freq <- hap_freq(pairs)
  if (inherits(freq, "hap_freq")) {
    iid <- freq_person_iid(freq)
    if (nrow(iid) != n)
      stop("'freq' was estimated on ", nrow(iid), " persons but 'pairs' has ", n,
           call. = FALSE)
    iidfreq <- matrix(0, n, ncol(iid))
    iidfreq[seq_len(cl$n), ] <- rowsum(iid, cl$id, reorder = TRUE)
    return(list(fixed = FALSE, freq = freq_values(freq, pairs), iidfreq = iidfreq,
                design = freq_design(freq), fit = freq))
  }
  if (!is.numeric(freq) || length(freq) != nhap || anyNA(freq) || any(freq <= 0) ||
      abs(sum(freq) - 1) > 1e-6)
    stop("'freq' must be a hap_freq() fit or ", nhap, " positive frequencies summing to 1",
         call. = FALSE)
  if (!is.null(names(freq))) {
    if (!setequal(names(freq), pairs$haplotypes))
      stop("'freq': the names must be the haplotypes of 'pairs'", call. = FALSE)
    freq <- freq[pairs$haplotypes]
  }
  list(fixed = TRUE, freq = as.double(freq), iidfreq = matrix(0, n, 1),
       design = matrix(0, nhap - 1, 1), fit = NULL)
}

# The 53 arguments of the time-varying entries, by name; the semiparametric
# entries are reached through them with 'semi' set.
cif_entry_args <- function(resp, pairs, Gcens, times, link, xd, zd, tpow, cl, fr, start,
                           nsim, maxiter, trace, matched) {
  n <- length(resp$time)
  nT <- length(times)
  px <- ncol(xd$rows)
  pz <- if (is.null(zd)) 0L else ncol(zd$rows)
  X <- if (ncol(resp$X)) resp$X else matrix(0, n, 1)
  calls <- cif_design_calls(xd, zd, matched)
  est <- matrix(0, nT, px + 1)
  est[, -1] <- rep(start, each = nT)
  list(times = as.double(times), Ntimes = nT, ptime = as.double(resp$time),
       status = as.integer(resp$status != resp$cens_code), cause = resp$status,
       Gcens = as.double(Gcens), X = as.double(X), npersons = n, ncolX = ncol(X),
       maxiter = as.integer(maxiter), betastart = as.double(start),
       scoreproc = double(nT * (px + 1)), unused13 = double(1), est = as.double(est),
       estvar = double(nT * (px + 1)), resample = as.integer(nsim > 1),
       nsim = as.integer(nsim), unused18 = double(1), simstat = double(nsim * 3 * px),
       obsstat = double(3 * px), obsproc = double(nT * (px + 1)),
       simproc = double(nT * px * 50), trim = 0L, gam = double(max(pz, 1)),
       gamvar = double(max(pz, 1)^2), semi = as.integer(pz > 0), Z = as.double(X),
       ncolZ = ncol(X), link = cif_links[[link]], bconst = double(px),
       targetcause = resp$cause, testtype = cif_testtype(link), trace = as.integer(trace),
       iidest = double(nT * px * cl$n), iidgam = double(cl$n * max(pz, 1)), iidflag = 1L,
       tpow = as.double(if (pz) tpow else 0), cluster = cl$id, nclust = cl$n,
       freqfixed = as.integer(fr$fixed), freq = fr$freq, iidfreq = as.double(fr$iidfreq),
       ng = ncol(fr$iidfreq), nhap = length(fr$freq),
       pairs = as.integer(t(pairs$pairs)), npairs = as.integer(pairs$npairs),
       xdesign = calls$x, zdesign = if (pz) calls$z else calls$x, env = calls$env, px = px,
       pz = pz, freqdesign = as.double(fr$design), traceprs = 0L)
}

# A time-constant effect is b t on the additive scale and b on the
# proportional one (as the default time powers of z(h)); the tests compare
# b(t) with that form.
cif_testtype <- function(link) if (link == "additive") 1L else 0L

cif_run <- function(entry, args) do.call(call_entry, c(list(entry), args), quote = TRUE)

# The fitted object: coefficients over the grid with robust standard errors,
# constant effects with their variance, per-cluster influence terms, and the
# resampling tests as p-values (share of replicates at least as large as the
# observed statistic).
cif_result <- function(out, args, xd, zd, resp, fr, link, matched, entry) {
  nT <- args$Ntimes
  px <- args$px
  pz <- args$pz
  nc <- args$nclust
  xnames <- colnames(xd$rows)
  tv <- function(v) matrix(v, nT, px + 1)[, -1, drop = FALSE]
  coef <- tv(out$est)
  var <- tv(out$estvar)
  dimnames(coef) <- dimnames(var) <- list(NULL, xnames)
  fit <- list(times = args$times, coefficients = coef, var = var, se = sqrt(var),
              iid = array(out$iidest, c(nT, px, nc), list(NULL, xnames, NULL)),
              link = link, cause = resp$cause, cens_code = resp$cens_code,
              cause_labels = resp$labels, matched = matched, entry = entry,
              n = args$npersons, nclust = nc, nsim = args$nsim,
              freq = stats::setNames(fr$freq, names(fr$freq)), freq_fixed = fr$fixed,
              freq_fit = fr$fit)
  names(fit$freq) <- NULL
  if (pz) {
    znames <- colnames(zd$rows)
    fit$gamma <- stats::setNames(out$gam[seq_len(pz)], znames)
    fit$vcov_gamma <- matrix(out$gamvar[seq_len(pz^2)], pz, pz, dimnames = list(znames, znames))
    fit$iid_gamma <- matrix(out$iidgam[seq_len(nc * pz)], nc, pz,
                            dimnames = list(NULL, znames))
    fit$tpow <- stats::setNames(args$tpow, znames)
  }
  fit$start <- args$betastart
  fit$resampled <- args$resample == 1 && out$resample == 1
  if (fit$resampled) {
    tests <- cif_tests(out, nT, px, args$nsim, xnames)
    fit[names(tests)] <- tests
  }
  class(fit) <- "hap_cif"
  fit
}

# The three statistics per coefficient: significance (sup |b(t)| / se(t)),
# constancy by the supremum of b(t) - b, and by its integrated square.
cif_tests <- function(out, nT, px, nsim, xnames) {
  kinds <- c("significance", "sup_constant", "int_constant")
  obs <- matrix(out$obsstat, px, 3, dimnames = list(xnames, kinds))
  sim <- array(out$simstat, c(nsim, px, 3))[-1, , , drop = FALSE]
  p <- obs
  for (j in seq_len(px)) for (k in 1:3) {
    s <- sim[, j, k]
    p[j, k] <- if (is.finite(obs[j, k]) && all(!is.na(s))) mean(s >= obs[j, k]) else NA
  }
  nkeep <- min(50, nsim - 1)
  list(tests = list(statistic = obs, p.value = p),
       constant = stats::setNames(out$bconst, xnames),
       process = matrix(out$obsproc, nT, px + 1)[, -1, drop = FALSE],
       sim_process = array(out$simproc, c(nT, px, 50))[, , seq_len(nkeep), drop = FALSE])
}

# A fit that did not go well is reported, not returned as if it were fine.
cif_warn <- function(fit) {
  if (!all(is.finite(fit$coefficients)) || (!is.null(fit$gamma) && !all(is.finite(fit$gamma))))
    warning("some estimates are not finite; try fewer grid times, a simpler design or ",
            "the other link", call. = FALSE)
  flat <- rowSums(fit$var[-1, , drop = FALSE]) == 0
  if (any(flat))
    warning("the design was singular at ", sum(flat), " grid time(s) (first ",
            format(fit$times[-1][which(flat)[1]]), "): their estimates are the starting ",
            "values with zero variance; try a later first grid time or a simpler design",
            call. = FALSE)
  if (fit$nsim > 1 && !fit$resampled)
    warning("the score had missing values at some grid time, so the resampling tests ",
            "were not run", call. = FALSE)
  invisible(fit)
}

cif_check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1 || is.na(x))
    stop("'", name, "' must be TRUE or FALSE", call. = FALSE)
  x
}

cif_check_count <- function(x, name, min) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x != round(x) || x < min)
    stop("'", name, "' must be a whole number of at least ", min, call. = FALSE)
  as.integer(x)
}

# One of the choices of a character argument (first by default), by partial match.
cif_choice <- function(x, name) {
  choices <- eval(formals(sys.function(sys.parent()))[[name]])
  if (identical(x, choices)) return(choices[1])
  hit <- if (is.character(x) && length(x) == 1 && !is.na(x)) pmatch(x, choices) else NA
  if (is.na(hit))
    stop("'", name, "' must be one of ", paste0("\"", choices, "\"", collapse = ", "),
         call. = FALSE)
  choices[hit]
}
