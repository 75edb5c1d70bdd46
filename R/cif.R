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

hap_cif <- function(formula, data, pairs, id = NULL, cause = 1, cens_code = 0,
                    xdesign = NULL, zdesign = NULL, tpow = NULL, times = NULL,
                    link = c("additive", "proportional"), matched = FALSE,
                    cluster = NULL, freq = NULL, Gcens = NULL, resample = 500,
                    maxiter = 100, start = NULL, trace = 0, haplotype = NULL,
                    coding = c("additive", "dominant", "recessive"), nsim = NULL,
                    subset = NULL, na.action = na.omit) {
  call <- match.call()
  subset <- subset_rows(substitute(subset), data, parent.frame())
  resample <- cif_replicates(resample, nsim, !missing(resample))
  fit_args <- given_arguments(environment(), hap_cif)
  fit_args$nsim <- NULL
  check_flag(matched, "matched")
  coding <- cif_choice(coding, "coding", c("additive", "dominant", "recessive"))
  link <- cif_link(link)
  pairs <- cif_check_pairs(pairs)
  kept <- cif_selection(formula, data, pairs, id, subset, na_rule(na.action),
                        list(cluster = cluster, Gcens = Gcens))
  data <- kept$data
  pairs <- kept$pairs
  id <- kept$id
  cluster <- kept$per_row$cluster
  Gcens <- kept$per_row$Gcens
  rows <- cif_rows(id, data, pairs)
  data <- data[rows, , drop = FALSE]
  cluster <- by_person(cluster, rows, "cluster")
  Gcens <- by_person(Gcens, rows, "Gcens")
  resp <- cif_response(formula, data, cause, cens_code)
  n <- length(resp$time)
  if (!is.null(resp$cluster)) {
    if (!is.null(cluster)) stop_arg("'cluster': give the clusters either in the formula (cluster()) or as 'cluster', not both")
    cluster <- resp$cluster
  }
  cl <- cif_cluster(cluster, data, n)
  Gcens <- if (is.null(Gcens)) censoring_weights(resp$time, resp$status == resp$cens_code)
           else cif_check_weights(Gcens, n)
  nsim <- resample + 1L
  maxiter <- check_count(maxiter, "maxiter", 1L)
  trace <- check_count(trace, "trace")

  matched_size_guard(pairs, matched, "hap_cif")
  designs <- cif_coded_designs(xdesign, zdesign, haplotype, coding, pairs, matched)
  xdesign <- designs$x
  zdesign <- designs$z
  xd <- cif_design(xdesign, "xdesign", resp$X, pairs, matched)
  semi <- !is.null(zdesign)
  times <- cif_grid(times, resp, late_start = link == "proportional" && !semi &&
                                               ncol(xd$rows) > 1)
  zd <- if (semi) cif_design(zdesign, "zdesign", resp$X, pairs, matched) else NULL
  tpow <- if (semi) cif_tpow(tpow, ncol(zd$rows), link) else NULL
  check_aliasing(xd$rows, zd$rows)
  fr <- cif_freq(freq, pairs, cl)
  start <- cif_start(start, xd, resp, Gcens, times, link)
  check_sizes(c(`the resampled statistics` = nsim * 3 * ncol(xd$rows),
                `the influence terms` = length(times) * ncol(xd$rows) * cl$n),
              "hap_cif", "lower 'resample', or use a shorter grid ('times')")

  args <- cif_entry_args(resp, pairs, Gcens, times, link, xd, zd, tpow, cl, fr, start,
                         nsim, maxiter, trace, matched)
  site <- function(env) last_design_site(env, matrix(args$X, n), seq_len(n), pairs, matched)
  # The 53-argument entries hand a fit with constant effects ('semi' set) on to
  # their semiparametric twins.
  out <- with_entry_conditions(cif_run(if (matched) "cifhaplomatchExt" else "haplocifExt",
                                       c(args, report_arguments())),
                               "hap_cif", args$env, site,
                               cif_explain(xd, zd, times, maxiter, nsim))
  entry <- if (matched) { if (semi) "crfitsemimatch" else "cifhaplomatch" }
           else { if (semi) "semihaplo" else "haplocif" }
  fit <- cif_result(out, args, xd, zd, resp, fr, link, matched, entry)
  fit$call <- call
  fit$grid <- list(kind = attr(times, "kind"), late = attr(times, "late"))
  fit$event_times <- unique(sort(resp$time[resp$status == resp$cause]))
  fit$resample <- resample
  fit$Gcens <- Gcens
  fit$cluster <- cl$id
  if (semi) fit[c("score", "score_gamma")] <- semi_scores(fit, xd, zd, resp, pairs, matched)
  fit$args <- fit_args
  fit$design_fun <- list(x = xd$fun, z = zd$fun)
  fit$converged <- out$fit_report$converged
  fit$na.action <- kept$omitted
  cif_warn(fit)
}

# How the report of a competing-risks fit is worded (warn_fit_report()).
cif_explain <- function(xd, zd, times, maxiter, nsim) {
  advice <- "raise 'maxiter', give starting values ('start') or start the grid later ('times')"
  if (is.null(zd))
    return(list(
      time_what = function(st) if (st$cause == 6L) "the score had missing values"
                               else "the design was singular",
      time_unit = "grid time", time_params = colnames(xd$rows), times = times,
      time_after = function(st)
        paste0("their estimates are the starting values, with NA standard errors; try a later first grid time or a simpler design",
               if (st$cause == 6L && nsim > 1) "; with missing scores the resampling tests are not run" else ""),
      maxiter = maxiter, by_grid_time = TRUE, advice = advice))
  list(time_what = "the increment of A(t) could not be solved", time_unit = "grid time",
       time_params = colnames(xd$rows), times = times,
       time_after = "A(t) did not move there, so its estimates are not reliable; try a later first grid time or a simpler design",
       step_params = colnames(zd$rows), maxiter = maxiter,
       criterion = "total change of the estimates", advice = advice)
}

cif_link <- function(link) {
  if (!is.numeric(link)) return(cif_choice(link, "link", names(cif_links)))
  if (length(link) != 1 || !link %in% cif_links)
    stop_arg("'link' must be 1 (additive) or 2 (proportional), not ",
             paste(link, collapse = ", "))
  names(cif_links)[cif_links == link]
}

# The data row of each person of 'pairs', in their order: one row per person,
# matched by 'id' or, without it, by the row names (as for hap_surv()).
cif_rows <- function(id, data, pairs) {
  if (!is.data.frame(data)) stop_arg("'data' must be a data frame")
  person <- data_persons(id, data, pairs)
  if (anyDuplicated(person) || length(person) != length(pairs$npairs))
    stop_arg("'id': give exactly one row of 'data' per person of 'pairs'")
  order(person)
}

# The rows of 'data' and the persons of 'pairs' a fit uses: the rows that
# 'subset' selects, less, with na = "omit", every person with a missing value
# in a variable of the formula.  The pair list is cut to the persons kept when
# any row is left out; 'id' and the per-row vectors of `per_row` ('cluster',
# 'Gcens') follow the rows.  `omitted` marks the rows na.action left out.
cif_selection <- function(formula, data, pairs, id, subset, na, per_row = list()) {
  if (!is.data.frame(data)) stop_arg("'data' must be a data frame")
  for (nm in names(per_row)) {
    v <- per_row[[nm]]
    if (length(v) > 1L && length(v) != nrow(data))
      stop_arg(sprintf("'%s' must have one value per row of 'data' (%d), not %d", nm,
                       nrow(data), length(v)))
  }
  keep_rows <- function(rows) {
    per_row <<- lapply(per_row, function(v) if (length(v) > 1L) v[rows] else v)
    kept <- subset_data(data, id, rows)
    data <<- kept$data
    id <<- kept$id
  }
  if (!is.null(subset)) keep_rows(subset)
  omitted <- NULL
  if (na == "omit") {
    md <- model_data(formula, data, "hap_cif", "cbind(time, cause) ~ age",
                     allowed = "cluster", keep_missing = TRUE)
    omitted <- omitted_rows(md$incomplete, data_persons(id, data, pairs), rownames(data),
                            pairs$persons)
    if (!is.null(omitted)) {
      if (length(omitted) == nrow(data))
        stop_arg("'data': every person has a missing value in a variable of 'formula'")
      keep_rows(-omitted)
    }
  }
  if (!is.null(subset) || !is.null(omitted))
    pairs <- subset_pairs(pairs, sort(unique(data_persons(id, data, pairs))))
  list(data = data, pairs = pairs, id = id, per_row = per_row, omitted = omitted)
}

# A per-row vector put in the persons' order; NULL and a single value (a
# column name) pass unchanged.
by_person <- function(v, rows, name) {
  if (length(v) <= 1) return(v)
  if (length(v) != length(rows))
    stop_arg(sprintf("'%s' must have one value per row of 'data' (%d), not %d", name,
                     length(rows), length(v)))
  v[rows]
}

# Time, cause codes and covariate rows from the formula.  The response is
# either cbind(time, cause) with numeric cause codes (censoring = cens_code) or
# a survival::Surv(time, event) object with a factor event (first level =
# censored), in which case 'cause' may be a level name.
cif_response <- function(formula, data, cause, cens_code) {
  md <- model_data(formula, data, "hap_cif", "cbind(time, cause) ~ age", allowed = "cluster")
  mf <- md$frame
  y <- stats::model.response(mf)
  if (inherits(y, "Surv")) {
    if (!attr(y, "type") %in% c("mright", "mstate"))
      stop_arg("'formula': a Surv() response needs a factor event (first level = censored)")
    states <- attr(y, "states")
    time <- as.numeric(y[, "time"])
    status <- as.integer(y[, "status"])
    cens_code <- 0L
    if (is.character(cause)) {
      code <- match(cause, states)
      if (length(cause) != 1 || is.na(code))
        stop_arg("'cause' must be one of the event levels: ",
             paste(states, collapse = ", "))
      cause <- code
    }
    labels <- c("(censored)", states)
  } else {
    if (!is.matrix(y) || ncol(y) != 2 || !is.numeric(y))
      stop_arg("'formula': the response must be cbind(time, cause) or Surv(time, event)")
    time <- as.numeric(y[, 1])
    status <- y[, 2]
    if (anyNA(status) || any(status != round(status)))
      stop_arg("'formula': the cause codes must be whole numbers without missing values")
    status <- as.integer(status)
    labels <- NULL
  }
  if (anyNA(time) || any(!is.finite(time)) || any(time < 0))
    stop_arg("'formula': the times must be finite, non-negative and not missing")
  if (anyNA(status))
    stop_arg("'formula': the cause codes must not be missing")
  if (!is.numeric(cens_code) || length(cens_code) != 1 || is.na(cens_code))
    stop_arg("'cens_code' must be a single number")
  if (!is.numeric(cause) || length(cause) != 1 || is.na(cause) || cause == cens_code)
    stop_arg("'cause' must be a single cause code other than the censoring code")
  if (!any(status == cens_code))
    warning("'cens_code' ", cens_code, " does not occur in the data: no person is censored",
            call. = FALSE)
  if (!any(status == cause))
    stop_arg("'cause': no event of cause ", cause, " in the data (codes seen: ",
         paste(sort(unique(status)), collapse = ", "), ")")
  list(time = time, status = status, cause = as.integer(cause),
       cens_code = as.integer(cens_code), labels = labels, X = md$X, cluster = md$cluster)
}

# G(T_i-), the Kaplan-Meier estimate of the censoring survival just before each
# person's time.  At a time with both events and censorings the censorings
# come after the events: whoever has an event at t has left the risk set of
# the censoring distribution at t.  With these weights the intercept-only
# additive fit is the Aalen-Johansen estimate of the cumulative incidence.
censoring_weights <- function(time, censored) {
  u <- sort(unique(time))
  at_risk <- length(time) - findInterval(u, sort(time), left.open = TRUE)
  events <- tabulate(match(time[!censored], u), length(u))
  censorings <- tabulate(match(time[censored], u), length(u))
  left <- at_risk - events
  G <- cumprod(ifelse(left > 0, 1 - censorings / pmax(left, 1), 1))
  c(1, G)[match(time, u)]
}

cif_check_weights <- function(Gcens, n) {
  if (!is.numeric(Gcens) || length(Gcens) != n)
    stop_arg("'Gcens' must be a numeric vector with one weight per person (", n, ")")
  if (anyNA(Gcens) || any(!is.finite(Gcens)) || any(Gcens <= 0) || any(Gcens > 1))
    stop_arg("'Gcens' must hold censoring-survival probabilities in (0, 1]")
  as.numeric(Gcens)
}

cif_tpow <- function(tpow, pz, link) {
  if (is.null(tpow)) return(rep(if (link == "additive") 1 else 0, pz))
  if (!is.numeric(tpow) || anyNA(tpow) || any(!is.finite(tpow)) ||
      !length(tpow) %in% c(1, pz))
    stop_arg("'tpow' must hold ", paste(unique(c(1, pz)), collapse = " or "),
             " finite time powers (one per column of z(h))")
  rep_len(as.numeric(tpow), pz)
}

# Clusters: a vector or the name of a column of 'data'; one per person by default.
cif_cluster <- function(cluster, data, n) {
  if (is.null(cluster)) return(list(id = seq_len(n) - 1L, n = n))
  if (is.character(cluster) && length(cluster) == 1 && n != 1) {
    if (!cluster %in% names(data))
      stop_arg("'cluster': no column \"", cluster, "\" in 'data'")
    cluster <- data[[cluster]]
  }
  if (length(cluster) != n || anyNA(cluster))
    stop_arg("'cluster' must give a cluster for each of the ", n, " persons, without missing ",
         "values")
  labels <- unique(cluster)
  list(id = match(cluster, labels) - 1L, n = length(labels))
}

cif_check_pairs <- function(pairs) {
  check_hap_pairs(pairs)
  if (any(pairs$npairs < 1))
    stop_arg("'pairs': person '", pairs$persons[pairs$npairs < 1][1],
             "' has no compatible haplotype pair")
  pairs
}

# Starting coefficients, one row per grid time: zero, except that a design
# column equal to 1 for every pair starts at the link's value of the crude
# weighted incidence at that time (far-off starts make the proportional link
# diverge).  The time-varying fit starts from the first row and carries its
# estimates on; the semiparametric fit starts every grid time from its row.
cif_start <- function(start, xd, resp, Gcens, times, link) {
  px <- ncol(xd$rows)
  if (is.list(start)) return(cif_start_values(start, px, length(times)))
  if (!is.null(start)) {
    if (!is.numeric(start) || length(start) != px || anyNA(start) || any(!is.finite(start)))
      stop_arg("'start' must hold ", px, " finite starting values (one per column of x(h))")
    return(matrix(as.numeric(start), length(times), px, byrow = TRUE))
  }
  b <- matrix(0, length(times), px)
  one <- which(apply(xd$rows, 2, function(v) all(v == 1)))
  if (length(one)) {
    F <- vapply(times, function(t)
      mean((resp$time <= t & resp$status == resp$cause) / pmax(Gcens, 0.001)), 1)
    F <- pmin(pmax(F, 0.01), 0.99)
    b[, one[1]] <- if (link == "additive") -log(1 - F) else log(-log(1 - F))
  }
  b
}

# Designs x(h) and z(h) are R functions of (x, h) as for hap_surv(): x the
# covariate row with its names, h the pair as two 0-based haplotype numbers;
# for matched couples functions of (x, hd, hp), the donor's and the patient's
# pair.  Each is evaluated here on every pair (or donor/patient combination)
# first, so that a failing or ill-shaped design is reported in R with the
# person and pair, and to learn its length and names.
cif_design <- function(fun, name, X, pairs, matched) {
  persons <- seq_along(pairs$npairs)
  list(fun = fun, rows = design_values(fun, name, X, design_combos(persons, pairs, matched),
                                       pairs, persons))
}

# Haplotype frequencies: estimated by hap_freq() (the default, or a fit given),
# whose per-person influence terms, summed per cluster, carry the frequency
# uncertainty into the variances; or a fixed vector of frequencies.
cif_freq <- function(freq, pairs, cl) {
  nhap <- length(pairs$haplotypes)
  n <- length(pairs$npairs)
  if (is.null(freq)) freq <- hap_freq(pairs)
  if (inherits(freq, "hap_freq")) {
    iid <- freq$iid
    if (is.null(iid))
      stop_arg("'freq': this hap_freq() fit has no influence terms (se = FALSE); fit it with se = TRUE, or give its frequencies (freq = <fit>$freq) to fix them")
    # the influence terms are matched to the fit's persons by name
    who <- match(pairs$persons, freq$pairs$persons)
    if (anyNA(who) || !identical(freq$pairs$haplotypes, pairs$haplotypes))
      stop_arg("'freq' must be a hap_freq() fit on 'pairs' (the same persons and haplotypes)")
    # Persons of the frequency fit outside this one (left out by 'subset' or
    # 'na.action') share in the uncertainty of its frequencies; their
    # influence terms have no cluster here to go to.
    if (nrow(iid) > n)
      stop_arg(sprintf("'freq' is a hap_freq() fit of %d persons, %d of whom this fit leaves out ('subset', 'na.action'): the uncertainty of its frequencies comes from them too and cannot be carried into this fit's variances; leave 'freq' out to estimate the frequencies on the persons kept, or give freq = <fit>$freq to fix them",
                       nrow(iid), nrow(iid) - n))
    iid <- iid[who, , drop = FALSE]
    iidfreq <- matrix(0, n, ncol(iid))
    iidfreq[seq_len(cl$n), ] <- rowsum(iid, cl$id, reorder = TRUE)
    return(list(fixed = FALSE, freq = as.double(freq$freq), iidfreq = iidfreq,
                design = freq$design, fit = freq, haplotypes = pairs$haplotypes))
  }
  if (!is.numeric(freq) || length(freq) != nhap || anyNA(freq) || any(freq <= 0) ||
      abs(sum(freq) - 1) > 1e-6)
    stop_arg("'freq' must be a hap_freq() fit or ", nhap, " positive frequencies summing to 1")
  if (!is.null(names(freq))) {
    if (!setequal(names(freq), pairs$haplotypes))
      stop_arg("'freq': the names must be the haplotypes of 'pairs'")
    freq <- freq[pairs$haplotypes]
  }
  list(fixed = TRUE, freq = as.double(freq), iidfreq = matrix(0, n, 1),
       design = matrix(0, nhap - 1, 1), fit = NULL, haplotypes = pairs$haplotypes)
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
  calls <- design_calls(xd$fun, zd$fun, colnames(resp$X), matched)
  est <- cbind(0, start)
  # trim 0: the tests use every grid time but the first, with the unstandardized
  # test process (the entries pass no variance of the process)
  list(times = as.double(times), Ntimes = nT, ptime = as.double(resp$time),
       status = as.integer(resp$status != resp$cens_code), cause = resp$status,
       Gcens = as.double(Gcens), X = as.double(X), npersons = n, ncolX = ncol(X),
       maxiter = as.integer(maxiter), betastart = as.double(start[1, ]),
       scoreproc = double(nT * (px + 1)), unused13 = double(1), est = as.double(est),
       estvar = double(nT * (px + 1)), resample = as.integer(nsim > 1),
       nsim = as.integer(nsim), unused18 = double(1), simstat = double(nsim * 3 * px),
       obsstat = double(3 * px), obsproc = double(nT * (px + 1)),
       simproc = double(nT * px * cif_kept_processes), trim = 0L, gam = cif_gamma_start(attr(start, "gamma"), pz),
       gamvar = double(max(pz, 1)^2), semi = as.integer(pz > 0), Z = as.double(X),
       ncolZ = ncol(X), link = cif_links[[link]], bconst = double(px),
       targetcause = resp$cause, testtype = cif_testtype(link), trace = as.integer(trace),
       iidest = double(nT * px * cl$n), iidgam = double(cl$n * max(pz, 1)), iidflag = 1L,
       tpow = as.double(if (pz) tpow else 0), cluster = cl$id, nclust = cl$n,
       freqfixed = as.integer(fr$fixed), freq = fr$freq, iidfreq = as.double(fr$iidfreq),
       ng = ncol(fr$iidfreq), nhap = length(fr$freq),
       pairs = as.integer(t(pairs$pairs)), npairs = as.integer(pairs$npairs),
       xdesign = calls$x, zdesign = calls$z, env = calls$env, px = px,
       pz = pz, freqdesign = as.double(fr$design), traceprs = 0L)
}

# The estimating equations of the semiparametric fit at its estimates: per
# grid time the score of A(t), sum_i DA_i r_i, and for the constant effects
# sum_s dt_s sum_i DG_i r_i (the entry reports neither).
semi_scores <- function(fit, xd, zd, resp, pairs, matched) {
  f <- fit$freq
  P <- f[pairs$pairs[, 1] + 1] * f[pairs$pairs[, 2] + 1]
  cb <- design_combos(seq_along(pairs$npairs), pairs, matched)
  w <- P[cb$pair] * (if (matched) P[cb$patient] else 1)
  person <- cb$row
  S <- rowsum(w, person, reorder = FALSE)
  G <- pmax(fit$Gcens, 0.001)
  dt <- diff(c(fit$times[1], fit$times))
  UA <- fit$coefficients
  Ug <- 0
  for (s in seq_along(fit$times)) {
    t <- fit$times[s]
    zt <- sweep(zd$rows, 2, t^fit$tpow, "*")
    lp <- drop(xd$rows %*% fit$coefficients[s, ] + zt %*% fit$gamma)
    e <- if (fit$link == "additive") exp(-lp) else exp(-exp(lp))
    slope <- if (fit$link == "additive") e else e * exp(lp)
    F <- rowsum(w * (1 - e), person, reorder = FALSE) / S
    r <- (resp$time <= t & resp$status == resp$cause) / G - drop(F)
    UA[s, ] <- crossprod(rowsum(w * slope * xd$rows, person, reorder = FALSE) / c(S), r)
    Ug <- Ug + dt[s] * crossprod(rowsum(w * slope * zt, person, reorder = FALSE) / c(S), r)
  }
  list(UA, stats::setNames(drop(Ug), names(fit$gamma)))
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
  # a zero variance is a singular grid time (reported from the fit report), not a
  # standard error of 0
  se <- sqrt(pmax(var, 0))
  se[!(var > 0)] <- NA
  fit <- list(times = args$times, coefficients = coef, var = var, se = se,
              iid = array(out$iidest, c(nT, px, nc), list(NULL, xnames, NULL)),
              link = link, cause = resp$cause, cens_code = resp$cens_code,
              cause_labels = resp$labels, matched = matched, entry = entry,
              n = args$npersons, nclust = nc, nsim = args$nsim,
              freq = stats::setNames(fr$freq, fr$haplotypes), freq_fixed = fr$fixed,
              freq_fit = fr$fit)
  if (pz) {
    znames <- colnames(zd$rows)
    fit$gamma <- stats::setNames(out$gam[seq_len(pz)], znames)
    fit$vcov_gamma <- matrix(out$gamvar[seq_len(pz^2)], pz, pz, dimnames = list(znames, znames))
    fit$iid_gamma <- matrix(out$iidgam[seq_len(nc * pz)], nc, pz,
                            dimnames = list(NULL, znames))
    fit$tpow <- stats::setNames(args$tpow, znames)
  }
  fit$start <- tv(args$est)
  if (!pz) fit$score <- tv(out$scoreproc)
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
  # a zero variance at a grid time that enters the tests (a singular design
  # there) leaves them undefined
  V <- matrix(out$estvar, nT, px + 1)[-1, -1, drop = FALSE]
  p[apply(V, 2, function(v) any(!is.finite(v) | v <= 0)) | !is.finite(out$bconst), ] <- NA
  nkeep <- min(cif_kept_processes, nsim - 1)
  list(tests = list(statistic = obs, p.value = p),
       constant = stats::setNames(out$bconst, xnames),
       process = matrix(out$obsproc, nT, px + 1)[, -1, drop = FALSE],
       sim_process = array(out$simproc, c(nT, px, cif_kept_processes))[, , seq_len(nkeep), drop = FALSE])
}

# The constant effects' standard errors; a zero variance is NA, with a
# warning unless the fit's report explained it.
cif_warn <- function(fit) {
  if (!is.null(fit$gamma)) standard_errors(diag(fit$vcov_gamma), names(fit$gamma), "hap_cif")
  fit
}

# One of the choices of a character argument (the first by default), by
# partial match.
cif_choice <- function(x, name, choices) {
  if (identical(x, choices)) return(choices[1])
  hit <- if (is.character(x) && length(x) == 1 && !is.na(x)) pmatch(x, choices) else NA
  if (is.na(hit))
    stop_arg("'", name, "' must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  choices[hit]
}
