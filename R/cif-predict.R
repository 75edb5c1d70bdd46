# Predicted cumulative incidence of a hap_cif() fit for given pairs (or doses)
# and covariates, with pointwise bands from the per-cluster influence terms.
#
# The estimate is a step function of time that moves only at event times of
# the cause of interest: 0 before the first one, and at a time between grid
# times the value at the previous grid time.  That value is the estimator's
# own unless the grid skips event times (a thinned or given grid); predict()
# then says so.

#' @export
predict.hap_cif <- function(object, newdata = NULL, type = "cif", pair = NULL, dose = NULL,
                            haplotype = object$args$haplotype, se.fit = TRUE, times = NULL,
                            conf.level = 0.95, ...) {
  type <- check_choice(type, "type", "cif")
  se.fit <- check_flag(se.fit, "se.fit")
  conf.level <- check_number(conf.level, "conf.level", positive = TRUE)
  if (conf.level >= 1) stop_arg("'conf.level' must lie between 0 and 1")
  if (identical(haplotype, "all")) haplotype <- NULL
  rows <- prediction_rows(object, newdata, pair, dose, haplotype)
  X <- design_rows(object$design_fun$x, rows)
  Z <- design_rows(object$design_fun$z, rows)
  at <- cif_prediction_times(object, times)
  s <- pmax(at$index, 1L)
  eta <- object$coefficients[s, , drop = FALSE] %*% t(X)           # times x predictions
  tp <- NULL
  W <- 0
  if (!is.null(Z)) {
    tp <- outer(object$times[s], object$tpow, `^`)                 # times x pz
    W <- tp %*% (t(Z) * object$gamma)
  }
  lin <- eta + W
  additive <- object$link == "additive"
  surv <- if (additive) exp(-lin) else exp(-exp(lin))
  slope <- if (additive) surv else surv * exp(lin)                # dF / d(linear part)
  cif <- 1 - surv
  se <- if (se.fit) slope * cif_prediction_se(object, s, X, Z, tp) else NULL
  # before the first event of the cause the incidence is 0; before a later
  # first grid time it is not estimated
  cif[at$index == 0L, ] <- ifelse(at$before_events[at$index == 0L], 0, NA_real_)
  if (se.fit) se[at$index == 0L, ] <- ifelse(at$before_events[at$index == 0L], 0, NA_real_)
  prediction_curves("cif", at$time, cif, se, rows$labels, conf.level,
                    function(v, s, q) list(lower = pmax(v - q * s, 0), upper = pmin(v + q * s, 1)))
}

# The grid time whose estimate each requested time takes (0: none, before the
# grid), and whether the time precedes every event of the cause.  Says once
# per call when some values are carried over event times the grid skips.
cif_prediction_times <- function(object, times) {
  grid <- object$times
  ev <- if (is.null(object$event_times)) grid else object$event_times
  if (is.null(times))
    return(list(time = grid, index = seq_along(grid), before_events = logical(length(grid))))
  if (!is.numeric(times) || !length(times) || anyNA(times) || any(times < 0))
    stop_arg("'times' must be non-negative numbers")
  times <- as.double(times)
  index <- findInterval(times, grid)
  before_events <- times < ev[1L]
  early <- index == 0L & !before_events
  if (any(early))
    warning(sprintf("predict(): %d of the times lie before the first grid time of the fit (%s) but after the first event of the cause (%s): their incidence is NA; fit with times = \"events\" for the whole curve",
                    sum(early), format(grid[1L]), format(ev[1L])), call. = FALSE)
  # event times up to t beyond those up to the grid time whose value t takes
  skipped <- index > 0L & findInterval(times, ev) > findInterval(grid[pmax(index, 1L)], ev)
  if (any(skipped)) {
    k <- which(skipped)[1L]
    message(sprintf("predict(): the fit's grid skips event times of the cause before %d of the times (the first, %s): each takes the value at the previous grid time (%s); fit with times = \"events\" for the estimate there",
                    sum(skipped), format(times[k]), format(grid[index[k]])))
  }
  list(time = times, index = index, before_events = before_events)
}

# Pointwise standard errors of the linear part x(h)'b(t) + t^p z(h)'gamma at
# the grid times s, for each prediction row: the influence terms of b at the
# distinct requested grid times, contracted with the design rows in one
# matrix product, plus those of gamma; memory of the order of
# (times x clusters x predictions).
cif_prediction_se <- function(object, s, X, Z, tp) {
  u <- unique(s)
  nc <- dim(object$iid)[3L]
  px <- dim(object$iid)[2L]
  B <- aperm(if (identical(u, seq_along(object$times))) object$iid
             else object$iid[u, , , drop = FALSE], c(1L, 3L, 2L))
  dim(B) <- c(length(u) * nc, px)
  infl <- B %*% t(X)                                   # (grid time, cluster) x predictions
  rm(B)
  tpu <- if (is.null(Z)) NULL else tp[match(u, s), , drop = FALSE]
  se <- matrix(0, length(u), nrow(X))
  for (j in seq_len(nrow(X))) {
    e <- matrix(infl[, j], length(u), nc)
    if (!is.null(Z)) e <- e + tpu %*% (Z[j, ] * t(object$iid_gamma))
    se[, j] <- sqrt(rowSums(e^2))
  }
  se[match(s, u), , drop = FALSE]
}
