# The haplotype survival regression: hazard x(h)'dA(t) exp(z(h)'beta) given
# the unobserved pair h, mixed over each person's compatible pairs.  One
# right-censored row per person goes to the simple entry (designs evaluated
# once); records with delayed entry or several rows per person go to the
# record-table entry.  Matched donor/patient couples, who share one list of
# compatible pairs and each carry one pair of it, go to the matched twins of
# both entries, with designs of (x, hd, hp).

#' @export
hap_surv <- function(formula, data, pairs, id = NULL, xdesign = NULL, zdesign = NULL,
                     haplotype = NULL, coding = c("additive", "dominant", "recessive"),
                     freq = NULL, freqdesign = NULL, rare = 0, inbreed = 0,
                     resample = 500, trim = 0, iid = FALSE,
                     method = c("auto", "simple", "records"), matched = FALSE,
                     control = list(), subset = NULL, na.action = na.omit) {
  cl <- match.call()
  subset <- subset_rows(substitute(subset), data, parent.frame())
  fit_args <- given_arguments(environment(), hap_surv)
  kept <- subset_data(data, id, subset)
  data <- kept$data
  id <- kept$id
  matched <- check_flag(matched, "matched")
  coding <- cif_choice(coding, "coding", c("additive", "dominant", "recessive"))
  method <- cif_choice(method, "method", c("auto", "simple", "records"))
  check_hap_pairs(pairs)
  resample <- check_count(resample, "resample", upper = .Machine$integer.max - 1L)
  trim <- check_count(trim, "trim")
  iid <- check_flag(iid, "iid")
  control <- surv_control(control)
  rec <- survival_records(formula, data, pairs, id, na_rule(na.action))
  if (method == "auto") method <- if (rec$type == "right" && !rec$repeats)
                                    "simple" else "records"
  if (method == "simple") {
    if (rec$type != "right") stop_arg("method 'simple' needs right-censored data, Surv(time, status)")
    if (rec$repeats)
      stop_arg("method 'simple' needs one row per person; 'id' repeats persons")
  }
  sub <- if (length(rec$persons) < length(pairs$npairs)) subset_pairs(pairs, rec$persons) else pairs
  matched_size_guard(sub, matched, "hap_surv")
  n <- length(sub$npairs)
  inbreed <- check_inbreeding(inbreed, length(pairs$npairs))[rec$persons]
  designs <- surv_designs(xdesign, zdesign, haplotype, coding, rec, sub, pairs, matched)
  design_fun <- list(x = designs$xfun, z = designs$zfun)
  if (nlevels(rec$strata) > 1L) {
    st <- stratify(designs, rec)
    designs <- st$designs
    rec <- st$rec
  }
  frq <- surv_freq(freq, freqdesign, rare, sub)
  if (!is.null(control$gamma)) {
    if (frq$fixed) stop_arg("'control$gamma' applies only when the frequencies are estimated (freq = NULL)")
    frq$gamma <- check_numeric_vector(control$gamma, "control$gamma", frq$ng, recycle = FALSE)
  }
  check_aliasing(designs$xtab, designs$ztab)
  check_time_only_terms(designs$xtab, designs$ztab, designs$combos$row, rec$start, rec$stop, rec$status)
  pz <- ncol(designs$z); px <- ncol(designs$x)
  start <- if (is.null(control$start)) double(pz) else
    check_numeric_vector(control$start, "control$start", pz, recycle = FALSE)
  args <- if (method == "simple") simple_arguments(rec, sub) else record_arguments(rec, sub)
  nT <- length(args$times)
  if (nT < 2L) stop_arg("'formula': the data have no events")
  check_trim(trim, nT - 1L)
  entry <- surv_entry(method, matched)
  np <- pz + if (frq$fixed) 0L else frq$ng
  nsim <- resample + 1
  calls <- design_calls(designs$xfun, designs$zfun, rec$covnames, matched)
  surv_progress(calls$env, environment())
  calls[c("x", "z")] <- lapply(designs[c("xtab", "ztab")], entry_design_table,
                               designs$combos, args$rows)
  K <- length(sub$haplotypes) - 1L
  ord <- args$order
  check_sizes(c(`the resampled statistics` = nsim * 2 * px,
                `the resampled score statistics` = nsim * pz,
                `the influence terms of A(t)` = if (iid) nT * px * n else 0),
              "hap_surv", "lower 'resample' or set iid = FALSE")
  site <- function(env) last_design_site(env, args$xrec, rec$local[args$rows], sub, matched)
  explain <- list(time_what = "the increment of the cumulative coefficients A(t) could not be solved",
                  time_unit = "event time", counted_over_passes = TRUE,
                  time_params = colnames(designs$x),
                  time_after = "A(t) did not move there, so the estimates that depend on it are not reliable; look for design columns carried by very few persons at risk",
                  step_params = c(colnames(designs$z), if (!frq$fixed) paste0("gamma:", colnames(frq$D))),
                  times = args$times, maxiter = control$maxiter, criterion = "absolute score sum",
                  advice = "raise control$maxiter, try damped steps (control$lambda > 0), start elsewhere (control$start) or fix the frequencies (freq = hap_freq(...))")
  out <- with_entry_conditions(do.call(call_entry, c(list(paste0(entry, "Ext")), list(
    times = args$times, Ntimes = as.integer(nT), xrec = args$xrec,
    nrec = as.integer(nrow(args$xrec)), xcols = as.integer(ncol(args$xrec)),
    zrec = args$xrec, zld = as.integer(nrow(args$xrec)),
    zcols = as.integer(ncol(args$xrec)), npersons = as.integer(n), entry = args$entry,
    exit = args$exit, betastart = start, maxiter = control$maxiter,
    est = double(nT * (px + 1L)), estvar = double(nT * (px + 1L)), outzero = 1,
    Iinv = double(np * np), thetavar = double(np * np), trace = control$trace,
    resample = as.integer(resample > 0L), nsim = as.integer(nsim),
    estvar2 = double(nT * (px + 1L)), thetarobvar = double(np * np),
    simstat = double(nsim * 2L * px), obsstat = double(2L * px),
    scoreproc = double(nT * (np + 1L)), simscorestat = double(nsim * pz),
    simscoreproc = double(nT * pz * surv_kept_processes), trim = trim, id = args$id, status = args$status,
    scoreout = double(np), resid = double(if (control$martingale) nT * n else 1),
    residflag = as.integer(control$martingale), symmetrize = as.integer(control$symmetrize), nhap = as.integer(K + 1L),
    pairs = t(args$pairs$pairs), npairs = args$pairs$npairs,
    logodds = as.double(frq$D %*% frq$gamma), betafixed = 0L,
    freqfixed = as.integer(frq$fixed), pz = as.integer(pz), px = as.integer(px),
    inbreed = inbreed[ord], genoonly = as.integer(control$geno_only),
    stepsize = control$stepsize, thetaout = double(np), lambda = control$lambda,
    lambdanext = control$lambdanext, xdesign = calls$x, zdesign = calls$z, env = calls$env,
    freqdesign = as.double(frq$D), gamma = as.double(frq$gamma), ng = as.integer(frq$ng),
    freq = as.double(frq$freq), iidest = double(if (iid) nT * px * n else 1),
    iidbeta = double(if (iid) n * pz else 1), iidflag = band_flag(iid),
    ties = 1L, tolerance = score_tolerance(n, control$tol)), report_arguments(),
    list(bandsums = double(if (band_flag(iid) == 2L) nT * (px * px + px * pz) else 1))),
    quote = TRUE),
    "hap_surv", calls$env, site, explain)
  fit <- surv_result(out, cl, method, entry, rec, sub, designs, frq, args, control,
                     resample, trim, iid)
  fit$matched <- matched
  if (control$lambda > 0 && out$lambda > 0)
    warning("hap_surv: the damped phase had not ended at the last iteration, so the variances use the damped step matrix; raise control$maxiter",
            call. = FALSE)
  fit$converged <- out$fit_report$converged
  if (control$martingale)
    fit$martingale <- stats::setNames(colSums(matrix(out$resid, nT, n))[order(ord)], sub$persons)
  fit$args <- fit_args
  fit$design_fun <- design_fun
  fit$na.action <- rec$omitted
  if (!warn_not_finite(fit$theta, "hap_surv", "start nearer 0 (control$start), try damped steps (control$lambda > 0), put covariates on a scale of order one or fix the frequencies (freq = hap_freq(...))"))
    warn_fragile_terms(fit, designs$ztab, designs$combos, rec$status, sub)
  fit
}

# The entries' convergence bound per person: the user's bound on the absolute
# score sum (control$tol) shared out, else the fixed bound 1e-9 up to 10^4
# persons and 1e-13 per person beyond, where the rounding of a score summed
# over so many terms can stay above 1e-9.
score_tolerance <- function(n, tol = NULL) if (is.null(tol)) max(1e-13, 1e-9 / n) else tol / n

surv_control <- function(control) {
  if (!is.list(control)) stop_arg("'control' must be a list")
  defaults <- list(maxiter = 30, tol = NULL, lambda = 0, lambdanext = 0, stepsize = 1,
                   symmetrize = FALSE, geno_only = FALSE, trace = 0, start = NULL,
                   gamma = NULL, martingale = FALSE)
  unknown <- setdiff(names(control), names(defaults))
  if (length(unknown))
    stop_arg(sprintf("'control': unknown setting '%s'; the settings are %s", unknown[1L],
                     paste(names(defaults), collapse = ", ")))
  c0 <- utils::modifyList(defaults, control)
  c0$maxiter <- check_count(c0$maxiter, "control$maxiter", 1L)
  if (!is.null(c0$tol)) c0$tol <- check_number(c0$tol, "control$tol", positive = TRUE)
  c0$lambda <- check_number(c0$lambda, "control$lambda", nonnegative = TRUE)
  c0$lambdanext <- check_number(c0$lambdanext, "control$lambdanext", nonnegative = TRUE)
  c0$stepsize <- check_number(c0$stepsize, "control$stepsize", positive = TRUE)
  c0$symmetrize <- check_flag(c0$symmetrize, "control$symmetrize")
  c0$geno_only <- check_flag(c0$geno_only, "control$geno_only")
  c0$trace <- check_count(c0$trace, "control$trace")
  c0$martingale <- check_flag(c0$martingale, "control$martingale")
  c0
}

# The response, covariates, strata and persons of the data, checked; with
# na = "omit" the persons with a missing value are left out first.
survival_records <- function(formula, data, pairs, id, na = "fail") {
  md <- model_data(formula, data, "hap_surv", "Surv(time, status) ~ covariates",
                   allowed = "strata",
                   surv_hint = "; status must be 0 (censored) or 1 (event) and start before stop",
                   keep_missing = na == "omit")
  person <- data_persons(id, data, pairs)
  # na.fail leaves every row in, for the missing value to be reported below
  incomplete <- md$incomplete
  omitted <- if (na == "omit") omitted_rows(incomplete, person, rownames(data), pairs$persons)
  if (!is.null(omitted)) {
    if (length(omitted) == nrow(data))
      stop_arg("'data': every person has a missing value in a variable of 'formula'")
    keep <- -omitted
    md$frame <- md$frame[keep, , drop = FALSE]
    md$response <- md$response[keep]
    md$X <- md$X[keep, , drop = FALSE]
    if (!is.null(md$strata)) md$strata <- droplevels(md$strata[keep])
    person <- person[keep]
    incomplete <- incomplete[keep]
  }
  mf <- md$frame
  y <- md$response
  if (!inherits(y, "Surv"))
    stop_arg("'formula' needs a survival::Surv() response, Surv(time, status) or Surv(start, stop, status)")
  type <- attr(y, "type")
  if (!type %in% c("right", "counting"))
    stop_arg(sprintf("'formula': Surv type '%s' is not supported; use Surv(time, status) or Surv(start, stop, status) with status 0/1",
                     type))
  # without the row names model.response() gives it: taking a column would
  # turn every row number into a string
  y <- unclass(y)
  dimnames(y) <- NULL
  bad <- which(incomplete)
  if (length(bad)) {
    vars <- names(mf)[vapply(mf, function(v) anyNA(v[bad[1L]]), logical(1))]
    stop_arg(sprintf("'data' has a missing value in '%s' (row %d)", vars[1L], bad[1L]))
  }
  status <- y[, ncol(y)]
  if (any(status != 0 & status != 1))
    stop_arg("'formula': status must be 0 (censored) or 1 (event); code the cause of interest as 1")
  stop_t <- check_times(y[, ncol(y) - 1L], if (type == "right") "time" else "stop")
  start_t <- if (type == "counting") check_times(y[, 1L], "start") else rep(0, nrow(y))
  if (type == "right" && any(stop_t == 0 & status == 1))
    stop_arg(sprintf("'time' has an event at time 0 (row %d); events must come after the time origin",
                     which(stop_t == 0 & status == 1)[1L]))
  if (type == "counting" && any(start_t >= stop_t))
    stop_arg(sprintf("'start' must be less than 'stop' (row %d)", which(start_t >= stop_t)[1L]))
  X <- md$X
  rownames(X) <- NULL
  who <- row_persons(person, length(pairs$npairs))
  # Records of one person must not overlap.
  if (who$repeats) {
    o <- order(person, start_t)
    same <- person[o][-1L] == person[o][-length(o)]
    if (any(same & start_t[o][-1L] < stop_t[o][-length(o)]))
      stop_arg(sprintf("'data': records of person '%s' overlap in time",
                       pairs$persons[person[o][-1L][which(same & start_t[o][-1L] < stop_t[o][-length(o)])[1L]]]))
  }
  list(type = type, start = as.double(start_t), stop = as.double(stop_t),
       status = as.integer(status), X = X, covnames = colnames(X), person = person,
       persons = who$persons, local = who$local, repeats = who$repeats, strata = md$strata,
       omitted = omitted)
}

surv_entry <- function(method, matched)
  paste0(if (method == "simple") "simple" else "", "haplosurv", if (matched) "match" else "des")

# The designs, evaluated in R on every (row, pair), or (row, donor pair,
# patient pair) of a couple, to check them.
surv_designs <- function(xdesign, zdesign, haplotype, coding, rec, sub, pairs, matched) {
  if (is.null(xdesign)) xdesign <- baseline_design(matched)
  if (matched && is.null(zdesign))
    stop_arg("matched couples need 'zdesign', a function of (x, hd, hp) such as one built with hap_mismatch(); 'haplotype' codes a single pair")
  if (is.null(zdesign)) {
    if (is.null(haplotype))
      stop_arg("give 'zdesign' (a function of (x, h)) or the 'haplotype' whose effect is estimated")
    zdesign <- haplotype_zdesign(pairs, haplotype, coding)
  } else if (!is.null(haplotype)) {
    stop_arg("give either 'zdesign' or 'haplotype', not both")
  }
  combos <- design_combos(rec$local, sub, matched)
  x <- design_table_values(xdesign, "xdesign", rec$X, combos, sub, rec$local)
  z <- design_table_values(zdesign, "zdesign", rec$X, combos, sub, rec$local)
  list(xfun = xdesign, zfun = zdesign, x = x[0, , drop = FALSE], z = z[0, , drop = FALSE],
       xtab = x, ztab = z, combos = combos)
}

# The default x(h), made here apart from the fit so that it holds nothing
# else: a saved fit carries it without the data.
baseline_design <- function(matched) {
  f <- if (matched) function(x, hd, hp) c("(baseline)" = 1) else function(x, h) c("(baseline)" = 1)
  attr(f, "design_table") <- "baseline"
  f
}

# Frequencies: estimated jointly on a design (default) or fixed.
surv_freq <- function(freq, freqdesign, rare, sub) {
  nhap <- length(sub$haplotypes)
  if (nhap < 2L) stop_arg("'pairs' has a single haplotype: there is no haplotype effect to fit")
  if (is.null(freq)) {
    rare <- check_fraction(rare, "rare")
    if (!is.null(freqdesign)) {
      if (rare > 0) stop_arg("give either 'freqdesign' or 'rare', not both")
      freqdesign <- check_freq_design(freqdesign, nhap - 1L, "freqdesign")
    }
    # A haplotype in no list of these persons has its estimate at frequency 0.
    absent <- which(tabulate(sub$pairs + 1L, nhap) == 0L) - 1L
    if (length(absent))
      stop_arg(sprintf("haplotype '%s' is in no pair list of the persons of 'data': fix the frequencies (freq = hap_freq(pairs)) or build 'pairs' from these persons",
                       sub$haplotypes[absent[1L] + 1L]))
    fd <- freq_design(sub, freqdesign, rare)
    return(list(fixed = FALSE, D = fd$D, gamma = fd$start, ng = ncol(fd$D),
                freq = freq_from_u(as.double(fd$D %*% fd$start))))
  }
  if (!is.null(freqdesign) || rare > 0)
    stop_arg("'freqdesign' and 'rare' apply only when the frequencies are estimated (freq = NULL)")
  if (inherits(freq, "hap_freq")) freq <- freq$freq
  if (!is.numeric(freq) || length(freq) != nhap)
    stop_arg(sprintf("'freq' must be NULL, a 'hap_freq' fit or %d frequencies", nhap))
  if (!is.null(names(freq))) {
    if (!setequal(names(freq), sub$haplotypes))
      stop_arg("'freq': the names must be the haplotype labels of 'pairs'")
    freq <- freq[sub$haplotypes]
  }
  if (anyNA(freq) || any(freq <= 0) || abs(sum(freq) - 1) > 1e-6)
    stop_arg("'freq' must be positive frequencies summing to 1")
  K <- nhap - 1L
  D <- diag(K)
  list(fixed = TRUE, D = D, gamma = log(freq[seq_len(K)] / freq[nhap]), ng = K,
       freq = as.double(freq))
}

# Covariate matrix handed to the entries: at least one column (a zero column
# when there are no covariates; the designs never see it).
covariate_block <- function(X) if (ncol(X)) X else matrix(0, nrow(X), 1L)

# Simple entry: one row per person, persons in simple_person_order(); the
# grid holds the distinct event times and the entry finds each person's
# events from its exit time and status (ties = 1).
simple_arguments <- function(rec, sub) {
  ord <- simple_person_order(rec$stop, rec$status, sub$persons[rec$local])
  persons <- rec$local[ord]
  list(times = c(0, unique(sort(rec$stop[rec$status == 1L]))), id = 0L,
       xrec = covariate_block(rec$X[ord, , drop = FALSE]), entry = 0,
       exit = rec$stop[ord], status = rec$status[ord],
       pairs = subset_pairs(sub, persons), order = persons, rows = ord)
}

# Record-table entry: persons in the order of their labels, records in person
# order and, within a person, in time order; id = 0-based person number.  The
# key involves neither the order of the rows of `data` nor that of the
# persons in `pairs`, so neither changes a fit (not even its resampling
# draws, one per person in this order).
record_arguments <- function(rec, sub) {
  persons <- order(sub$persons, method = "radix")
  rank_of <- integer(length(persons))
  rank_of[persons] <- seq_along(persons)
  rank <- rank_of[rec$local]
  ord <- order(rank, rec$start)
  t0 <- min(rec$start)
  ev <- sort(unique(rec$stop[rec$status == 1L]))
  list(times = c(t0, ev), id = as.integer(rank[ord] - 1L),
       xrec = covariate_block(rec$X[ord, , drop = FALSE]), entry = rec$start[ord],
       exit = rec$stop[ord], status = rec$status[ord], pairs = subset_pairs(sub, persons),
       order = persons, rows = ord)
}

surv_result <- function(out, cl, method, entry, rec, sub, designs, frq, args, control,
                        resample, trim, iid) {
  nT <- length(args$times); n <- length(sub$npairs)
  px <- ncol(designs$x); pz <- ncol(designs$z)
  xn <- colnames(designs$x); zn <- colnames(designs$z)
  gn <- if (frq$fixed) character(0) else paste0("gamma:", colnames(frq$D))
  tn <- c(zn, gn); np <- length(tn)
  mat <- function(v, r, c, dn = NULL) matrix(v, r, c, dimnames = dn)
  theta <- stats::setNames(out$thetaout, tn)
  robvar <- mat(out$thetarobvar, np, np, list(tn, tn))
  est <- mat(out$est, nT, px + 1L, list(NULL, c("time", xn)))
  estvar <- mat(out$estvar, nT, px + 1L, list(NULL, c("time", xn)))
  cumulative <- data.frame(time = args$times, est[, -1L, drop = FALSE], check.names = FALSE)
  cum_se <- sqrt(pmax(estvar[, -1L, drop = FALSE], 0))
  cum_se[1L, ] <- 0
  beta <- theta[seq_len(pz)]
  se <- standard_errors(diag(robvar)[seq_len(pz)], zn, "hap_surv")
  model_var <- out$Iinv[(np + 1L) * (seq_len(pz) - 1L) + 1L]
  model_se <- ifelse(usable_variance(model_var), sqrt(pmax(model_var, 0)), NA_real_)
  zval <- beta / se
  coefs <- cbind(coef = beta, `se(coef)` = model_se, `robust se` = se, z = zval,
                 p = 2 * stats::pnorm(-abs(zval)))
  rownames(coefs) <- zn
  freq <- stats::setNames(out$freq, sub$haplotypes)
  freq_se <- if (frq$fixed) rep(NA_real_, length(freq)) else {
    gi <- pz + seq_len(frq$ng)
    standard_errors(freq_variances(freq, frq$D, robvar[gi, gi, drop = FALSE]),
                    paste("frequency of", sub$haplotypes), "hap_surv")
  }
  scoreproc <- mat(out$scoreproc, nT, np + 1L, list(NULL, c("time", tn)))
  tests <- NULL; sim_score <- NULL
  if (resample > 0L) {
    nsim <- resample + 1
    simstat <- mat(out$simstat, nsim, 2L * px)[-1L, , drop = FALSE]
    simscore <- mat(out$simscorestat, nsim, pz)[-1L, , drop = FALSE]
    obs <- out$obsstat
    share <- function(sims, o) mean(sims >= o)
    kept_score <- scoreproc[-1L, 1L + seq_len(pz), drop = FALSE]
    if (trim > 0L) warn_unstandardised_score(kept_score, zn, trim)
    obs_score <- apply(abs(kept_score), 2L, largest_finite)
    tests <- list(
      cumulative = data.frame(
        sup = obs[seq_len(px)],
        p.nonzero = vapply(seq_len(px), function(c) share(simstat[, c], obs[c]), 0),
        sup.const = obs[px + seq_len(px)],
        p.constant = vapply(seq_len(px), function(c) share(simstat[, px + c], obs[px + c]), 0),
        row.names = xn),
      score = data.frame(sup = obs_score,
                         p = vapply(seq_len(pz), function(m) share(simscore[, m], obs_score[m]), 0),
                         row.names = zn),
      replicates = resample)
    nkeep <- min(surv_kept_processes, resample)
    sim_score <- array(out$simscoreproc, c(nT, pz, surv_kept_processes))[, , seq_len(nkeep), drop = FALSE]
    dimnames(sim_score) <- list(NULL, zn, NULL)
  }
  iid_terms <- NULL
  if (iid) {
    back <- order(args$order)
    iid_terms <- list(beta = mat(out$iidbeta, n, pz, list(NULL, zn))[back, , drop = FALSE],
                      cumulative = array(out$iidest, c(nT, px, n))[, , back, drop = FALSE])
    rownames(iid_terms$beta) <- sub$persons
  }
  bands <- if (band_flag(iid) == 2L) engine_band_sums(out$bandsums, nT, px, pz, robvar)
  structure(list(
    call = cl, method = method, entry = entry,
    coefficients = coefs, theta = theta, vcov = robvar,
    vcov_sandwich = mat(out$thetavar, np, np, list(tn, tn)),
    infinv = mat(out$Iinv, np, np, list(tn, tn)), score = stats::setNames(out$scoreout, tn),
    freq = freq, freq_se = stats::setNames(freq_se, sub$haplotypes), freq_fixed = frq$fixed,
    freqdesign = frq$D, cumulative = cumulative,
    cumulative_se = data.frame(time = args$times, cum_se, check.names = FALSE),
    score_process = as.data.frame(scoreproc), score_resampled = sim_score, tests = tests,
    # the events of a tied time jump together at that time: no time is moved
    trim = trim, iid = iid_terms, bands = bands, ties = "breslow", tie_shift = "breslow",
    times = args$times, nevents = sum(rec$status == 1L), npersons = n, nrecords = length(rec$stop),
    pairs = sub, xnames = xn, znames = zn, control = control),
    class = "hap_surv")
}

# With trim > 0 the score process is divided by its pointwise standard
# deviation; the library marks the kept times where that variance is zero up
# to rounding or negative (NaN), and leaves them out of the tests.
warn_unstandardised_score <- function(score, names, trim) {
  missing <- colSums(is.nan(score))
  if (!any(missing > 0)) return(invisible())
  kept <- nrow(score) - 2L * trim
  warning(sprintf("hap_surv: the score process of %s has no usable variance at %s of the %d event times kept by 'trim' (zero up to rounding, or negative from cancellation, late in follow-up); the score test leaves those times out; a larger 'trim' drops them",
                  paste(sQuote(names[missing > 0], FALSE), collapse = ", "),
                  paste(missing[missing > 0], collapse = ", "), kept),
          call. = FALSE)
}
