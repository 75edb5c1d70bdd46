# The usual generics for the three kinds of fit: nobs, confint, residuals,
# and tidy/glance (generics package) for survival, competing-risks and
# frequency fits.  Confidence intervals are Wald intervals on the robust
# standard errors.

wald_interval <- function(est, se, level, parm) {
  level <- check_number(level, "level", positive = TRUE)
  if (level >= 1) stop_arg("'level' must lie between 0 and 1")
  if (!is.null(parm)) {
    if (is.numeric(parm)) {
      out <- parm[is.na(parm) | parm < 1 | parm > length(est) | parm != round(parm)]
      if (length(out))
        stop_arg(sprintf("'parm': %s is not a coefficient number; the fit has %d coefficient%s (%s): give numbers from 1 to %d or names",
                         format(out[1L]), length(est), if (length(est) > 1L) "s" else "",
                         paste(names(est), collapse = ", "), length(est)))
      parm <- names(est)[parm]
    }
    bad <- setdiff(parm, names(est))
    if (length(bad) || anyNA(parm))
      stop_arg(sprintf("'parm': '%s' is not a coefficient; the coefficients are %s", bad[1L],
                       paste(names(est), collapse = ", ")))
    est <- est[parm]; se <- se[parm]
  }
  q <- stats::qnorm(1 - (1 - level) / 2)
  ci <- cbind(est - q * se, est + q * se)
  dimnames(ci) <- list(names(est), sprintf("%s %%", format(100 * c(1 - level, 1 + level) / 2,
                                                            trim = TRUE)))
  ci
}

#' @export
nobs.hap_surv <- function(object, ...) object$npersons

#' @export
nobs.hap_cif <- function(object, ...) object$n

#' @export
nobs.hap_freq <- function(object, ...) length(object$pairs$npairs)

#' @export
confint.hap_surv <- function(object, parm = NULL, level = 0.95, ...)
  wald_interval(coef(object), sqrt(diag(vcov(object))), level, parm)

# Constant effects, or the time-varying effects at the grid time nearest `time`.
#' @export
confint.hap_cif <- function(object, parm = NULL, level = 0.95, type = NULL, time = NULL, ...) {
  if (cif_type(object, type) == "constant")
    return(wald_interval(object$gamma, sqrt(diag(object$vcov_gamma)), level, parm))
  s <- cif_time_index(object, time)
  wald_interval(object$coefficients[s, ], object$se[s, ], level, parm)
}

cif_time_index <- function(object, time) {
  if (is.null(time)) return(length(object$times))
  if (!is.numeric(time) || length(time) != 1L || !is.finite(time))
    stop_arg("'time' must be a single grid time")
  which.min(abs(object$times - time))
}

#' @export
coef.hap_freq <- function(object, ...) object$freq

# Delta-method variance of the frequencies from the robust variance of the
# log-odds parameters (type "robust") or the inverse of their information
# ("inverse").
#' @export
vcov.hap_freq <- function(object, type = c("robust", "inverse"), ...) {
  type <- check_choice(type, "type", c("robust", "inverse"))
  if (is.null(object$vcov))
    stop_arg("vcov(): this fit was made with se = FALSE and holds no variance; fit again with hap_freq(..., se = TRUE)")
  V <- freq_vcov(object$freq, object$design,
                 if (type == "robust") object$vcov else object$infinv)
  V <- blank_unusable(V)
  # haplotypes pooled for the standard errors have none of their own
  V[is.na(object$se), ] <- V[, is.na(object$se)] <- NA_real_
  dimnames(V) <- list(names(object$freq), names(object$freq))
  V
}

#' @export
confint.hap_freq <- function(object, parm = NULL, level = 0.95, ...) {
  ci <- wald_interval(object$freq, object$se, level, parm)
  ci[] <- pmin(pmax(ci, 0), 1)
  ci
}

# Martingale residuals N_i(tau) - Lambda_i(tau) per person (the compensator
# mixed over the person's pairs, as the fit weighs them at each jump time),
# or "dfbeta": each person's influence term of beta (robust variance = their
# crossproduct).  A fit made without them is made again with them; the
# estimates do not change.
#' @export
residuals.hap_surv <- function(object, type = c("martingale", "dfbeta"), ...) {
  type <- check_choice(type, "type", c("martingale", "dfbeta"))
  if (type == "dfbeta") return(surv_influence(object)$beta)
  if (!is.null(object$martingale)) return(object$martingale)
  control <- object$control
  control$martingale <- TRUE
  refit(object, list(control = control, resample = 0))$martingale
}

# Cumulative incidence fits: "dfbeta", the per-cluster influence terms of the
# constant effects.  Residuals per person are not defined for these fits
# (their estimating equations are per grid time).
#' @export
residuals.hap_cif <- function(object, type = "dfbeta", ...) {
  type <- check_choice(type, "type", "dfbeta")
  if (is.null(object$gamma))
    stop_arg("residuals(): this fit has no constant effects, so no per-cluster dfbeta terms; the influence terms of the time-varying effects are in $iid (grid times x coefficients x clusters)")
  object$iid_gamma
}

#' @export
residuals.hap_freq <- function(object, ...)
  stop_arg("residuals() are not defined for haplotype-frequency fits; the per-person influence terms of the log-odds parameters are in $iid")

tidy_table <- function(est, se, conf.int, conf.level, exponentiate = FALSE) {
  z <- est / se
  out <- data.frame(term = names(est), estimate = unname(est), std.error = unname(se),
                    statistic = unname(z), p.value = unname(2 * stats::pnorm(-abs(z))),
                    stringsAsFactors = FALSE)
  if (check_flag(conf.int, "conf.int")) {
    ci <- wald_interval(est, se, conf.level, NULL)
    out$conf.low <- unname(ci[, 1]); out$conf.high <- unname(ci[, 2])
  }
  if (check_flag(exponentiate, "exponentiate")) {
    out$estimate <- exp(out$estimate)
    if (!is.null(out$conf.low)) { out$conf.low <- exp(out$conf.low); out$conf.high <- exp(out$conf.high) }
  }
  out
}

#' @export
tidy.hap_surv <- function(x, conf.int = FALSE, conf.level = 0.95, exponentiate = FALSE, ...) {
  out <- tidy_table(coef(x), sqrt(diag(vcov(x))), conf.int, conf.level, exponentiate)
  # the model-based standard error beside the robust one
  out <- cbind(out[1:3], std.error.model = unname(x$coefficients[, "se(coef)"]),
               out[-(1:3)])
  cif_tibble(out)
}

# Constant effects, or the time-varying ones at every grid time (with a
# column `time`).
#' @export
tidy.hap_cif <- function(x, conf.int = FALSE, conf.level = 0.95, type = NULL, ...) {
  if (cif_type(x, type) == "constant")
    return(cif_tibble(tidy_table(x$gamma, sqrt(diag(x$vcov_gamma)), conf.int, conf.level)))
  rows <- lapply(seq_along(x$times), function(s) {
    tab <- tidy_table(x$coefficients[s, ], x$se[s, ], conf.int, conf.level)
    cbind(time = x$times[s], tab)
  })
  cif_tibble(do.call(rbind, rows))
}

#' @export
tidy.hap_freq <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  out <- data.frame(haplotype = names(x$freq), estimate = unname(x$freq),
                    std.error = unname(x$se), stringsAsFactors = FALSE)
  if (check_flag(conf.int, "conf.int")) {
    ci <- confint(x, level = conf.level)
    out$conf.low <- unname(ci[, 1]); out$conf.high <- unname(ci[, 2])
  }
  out
}

# The Wald global test of glance(): cheap (no refit); NA without haplotype terms.
glance_wald <- function(x) {
  terms <- tryCatch(haplotype_terms(x), error = function(e) character(0))
  if (!length(terms)) return(c(NA_real_, NA_real_, NA_real_))
  t <- hap_global_test(x, terms = terms, type = "wald")
  c(t$statistic, t$df, t$p.value)
}

#' @export
glance.hap_surv <- function(x, ...) {
  w <- glance_wald(x)
  data.frame(nobs = x$npersons, nrecords = x$nrecords, nevent = x$nevents,
             converged = isTRUE(x$converged), statistic.wald = w[1], df.wald = w[2],
             p.value.wald = w[3], row.names = NULL)
}

#' @export
glance.hap_cif <- function(x, ...) {
  w <- if (is.null(x$gamma)) rep(NA_real_, 3) else glance_wald(x)
  data.frame(nobs = x$n, nclusters = x$nclust, ntimes = length(x$times),
             converged = isTRUE(x$converged), statistic.wald = w[1], df.wald = w[2],
             p.value.wald = w[3], row.names = NULL)
}

#' @export
glance.hap_freq <- function(x, ...) {
  data.frame(nobs = length(x$pairs$npairs), nhaplotypes = length(x$freq),
             nparameters = length(x$gamma), logLik = x$loglik, row.names = NULL)
}
