# Survival curves of a haplotype survival fit as a survival::survfit object,
# so that the survival package's plot(), summary(times = ) and quantile()
# work on them: the predicted curves of predict(type = "cumhaz") at every
# distinct follow-up time of the data, with log-scale pointwise bands (the
# robust standard errors of the cumulative hazard, as survfit gives for a
# Cox fit with a robust variance).  Without newdata, pair and dose, the
# baseline: S(t) = exp(-A(t)), the curve of z = 0 (reference covariates, no
# copy of a coded haplotype) when x(h) is the baseline alone.

#' @export
survfit.hap_surv <- function(formula, newdata = NULL, pair = NULL, dose = NULL,
                             haplotype = formula$args$haplotype, conf.int = 0.95,
                             se.fit = TRUE, ...) {
  object <- formula
  se.fit <- check_flag(se.fit, "se.fit")
  conf.int <- check_number(conf.int, "conf.int", positive = TRUE)
  if (conf.int >= 1) stop_arg("'conf.int' must lie between 0 and 1")
  fr <- fitted_records(object)
  times <- sort(unique(fr$rec$stop))
  if (is.null(newdata) && is.null(pair) && is.null(dose)) {
    curve <- baseline_curve(object, times, se.fit)
  } else {
    pr <- predict(object, newdata, type = "cumhaz", pair = pair, dose = dose,
                  haplotype = haplotype, se.fit = se.fit, times = times)
    curve <- list(cumhaz = pr$estimate, se = pr$std.err)
  }
  rec <- fr$rec
  # at risk at t: records started before t less those ended before t
  before <- function(v) findInterval(times, sort(v), left.open = TRUE)
  n.risk <- before(rec$start) - before(rec$stop)
  n.event <- tabulate(match(rec$stop[rec$status == 1L], times), length(times))
  n.censor <- tabulate(match(rec$stop[rec$status == 0L], times), length(times))
  drop1 <- function(m) if (ncol(m) == 1L) m[, 1L] else m
  surv <- exp(-curve$cumhaz)
  out <- list(n = length(rec$persons), time = times, n.risk = n.risk, n.event = n.event,
              n.censor = n.censor, surv = drop1(surv), cumhaz = drop1(curve$cumhaz),
              type = "right", logse = TRUE, call = match.call())
  if (se.fit) {
    q <- stats::qnorm(1 - (1 - conf.int) / 2)
    out$std.err <- drop1(curve$se)
    out$std.chaz <- drop1(curve$se)
    out$lower <- drop1(surv * exp(-q * curve$se))
    out$upper <- drop1(pmin(surv * exp(q * curve$se), 1))
    out$conf.type <- "log"
    out$conf.int <- conf.int
  }
  structure(out, class = "survfit")
}

# The baseline cumulative hazard A(t) at the given times, with its robust
# standard errors.
baseline_curve <- function(object, times, se.fit) {
  if (length(object$xnames) != 1L)
    stop_arg(sprintf("the fit has %d cumulative coefficients (%s), so no single baseline curve: give 'pair' or 'dose' (and 'newdata' for the covariates)",
                     length(object$xnames), paste(object$xnames, collapse = ", ")))
  at <- curve_index(object$times, times)
  A <- c(0, object$cumulative[[object$xnames]])[at$index + 1L]
  cumhaz <- matrix(A, ncol = 1L)
  se <- if (se.fit) curve_std_errors(surv_influence(object), matrix(1), matrix(0, 1L, length(object$znames)),
                                     0, cumhaz, at$index)
  list(cumhaz = cumhaz, se = se)
}
