# Predictions for a given haplotype pair (or dose of one haplotype) and
# covariates: the linear predictor and relative risk of a survival fit, its
# survival curve S(t) = exp(-x(h)'A(t) exp(z(h)'beta)), and the cumulative
# incidence of a competing-risks fit.  Pointwise standard errors come from the
# per-person influence terms of the fit (robust, with the uncertainty of
# estimated frequencies), by the delta method.

# The pairs (0-based haplotype numbers, one row per prediction) and their
# labels, from `pair` (two labels, or a two-column matrix of labels) or from
# `dose` copies of `haplotype`, the other haplotype of a pair being the most
# frequent other one.
prediction_pairs <- function(freq, pair, dose, haplotype) {
  labels <- names(freq)
  if (is.null(pair) == is.null(dose)) stop_arg("give exactly one of 'pair' and 'dose'")
  if (!is.null(dose)) {
    if (is.null(haplotype))
      stop_arg("'dose' needs the haplotype whose copies it counts: give 'haplotype'")
    haplotype <- check_string(haplotype, "haplotype")
    if (!haplotype %in% labels)
      stop_arg(sprintf("'haplotype': unknown haplotype '%s'; the haplotypes are %s", haplotype,
                       paste(labels, collapse = ", ")))
    if (!is.numeric(dose) || !length(dose) || anyNA(dose) || any(!dose %in% 0:2))
      stop_arg("'dose' must hold copy numbers 0, 1 or 2")
    other <- setdiff(labels[order(-freq)], haplotype)[1L]
    pair <- cbind(ifelse(dose == 2, haplotype, other), ifelse(dose >= 1, haplotype, other))
    names <- sprintf("dose %d", as.integer(dose))
  } else {
    if (is.character(pair) && !is.matrix(pair)) pair <- matrix(pair, ncol = 2L, byrow = TRUE)
    if (!is.character(pair) || ncol(pair) != 2L || anyNA(pair))
      stop_arg("'pair' must be two haplotype labels or a two-column matrix of labels")
    bad <- setdiff(pair, labels)
    if (length(bad))
      stop_arg(sprintf("'pair': unknown haplotype '%s'; the haplotypes are %s", bad[1L],
                       paste(labels, collapse = ", ")))
    names <- paste(pair[, 1L], pair[, 2L], sep = " / ")
  }
  list(h = matrix(match(pair, labels) - 1, ncol = 2L), names = names)
}

# Covariate rows and pairs of the predictions, recycled against each other.
prediction_rows <- function(object, newdata, pair, dose, haplotype) {
  if (isTRUE(object$matched)) stop_arg("predict() is not available for matched donor/patient fits")
  X <- if (is.null(newdata)) {
    X0 <- covariate_rows(object)
    if (ncol(X0)) stop_arg("'newdata' is needed: the fit has covariates")
    matrix(0, 1L, 0L)
  } else covariate_rows(object, newdata)
  pr <- prediction_pairs(object$freq, pair, dose, haplotype)
  n <- max(nrow(X), nrow(pr$h))
  if (!nrow(X) || (nrow(X) != n && nrow(X) != 1L) || (nrow(pr$h) != n && nrow(pr$h) != 1L))
    stop_arg(sprintf("'newdata' has %d rows and the pairs are %d: give one of each per prediction, or a single one of either",
                     nrow(X), nrow(pr$h)))
  rx <- rep_len(seq_len(nrow(X)), n); rh <- rep_len(seq_len(nrow(pr$h)), n)
  labels <- if (nrow(X) > 1L && nrow(pr$h) > 1L) paste0(seq_len(n), ": ", pr$names[rh])
            else if (nrow(pr$h) > 1L) pr$names[rh]
            else if (nrow(X) > 1L) paste0(seq_len(n), ": ", pr$names[rh]) else pr$names
  list(X = X[rx, , drop = FALSE], h = pr$h[rh, , drop = FALSE], labels = labels)
}

# Design values of each prediction row: one row per prediction.
design_rows <- function(fun, rows, name = "design") {
  if (is.null(fun)) return(NULL)
  check_design_objects(fun, name)
  cn <- colnames(rows$X)
  do.call(rbind, lapply(seq_len(nrow(rows$h)), function(j)
    as.double(fun(stats::setNames(rows$X[j, ], cn), rows$h[j, ]))))
}

# A design given as the user's own function finds the objects it uses where
# it was defined, which a fit does not carry: read back in another session,
# it may miss them.  Names them rather than failing inside the design.
check_design_objects <- function(fun, name) {
  env <- environment(fun)
  if (is.null(env)) return(invisible())
  used <- unlist(codetools::findGlobals(fun, merge = FALSE), use.names = FALSE)
  missing <- used[!vapply(used, exists, logical(1), envir = env)]
  if (length(missing))
    stop_arg(sprintf("'%s' of the fit uses %s, not found where it was defined: define %s again (as when fitting) before predicting, or fit with 'haplotype =', whose designs the fit carries",
                     name, paste(sQuote(missing, FALSE), collapse = ", "),
                     if (length(missing) == 1L) "it" else "them"))
  invisible()
}

# The time points of a curve: the fit's own (jump or grid) times by default,
# else the given times, each taking the value at the last fit time at or
# before it (0 before the first).
curve_index <- function(fit_times, times) {
  if (is.null(times)) return(list(time = fit_times, index = seq_along(fit_times)))
  if (!is.numeric(times) || !length(times) || anyNA(times) || any(times < 0))
    stop_arg("'times' must be non-negative numbers")
  list(time = as.double(times), index = findInterval(times, fit_times))
}

prediction_curves <- function(type, time, value, se, labels, conf.level, transform) {
  dimnames(value) <- list(NULL, labels)
  out <- list(type = type, time = time, estimate = value, conf.level = conf.level)
  if (!is.null(se)) {
    dimnames(se) <- dimnames(value)
    q <- stats::qnorm(1 - (1 - conf.level) / 2)
    band <- transform(value, se, q)
    out$std.err <- se
    out$lower <- band$lower
    out$upper <- band$upper
  }
  structure(out, class = "hap_prediction")
}

#' @export
predict.hap_surv <- function(object, newdata = NULL,
                             type = c("lp", "risk", "survival", "cumhaz", "expected"),
                             pair = NULL, dose = NULL, haplotype = object$args$haplotype,
                             se.fit = FALSE, times = NULL, conf.level = 0.95,
                             reference = c("zero", "sample"), ...) {
  type <- check_choice(type, "type", c("lp", "risk", "survival", "cumhaz", "expected"))
  reference <- check_choice(reference, "reference", c("zero", "sample"))
  se.fit <- check_flag(se.fit, "se.fit")
  if (is.null(newdata) && is.null(pair) && is.null(dose) && type %in% c("lp", "risk", "expected"))
    return(fitted_predictions(object, type, se.fit, reference))
  if (type == "expected")
    stop_arg("type = \"expected\" is given for the data of the fit only: leave out 'newdata', 'pair' and 'dose'")
  conf.level <- check_number(conf.level, "conf.level", positive = TRUE)
  if (conf.level >= 1) stop_arg("'conf.level' must lie between 0 and 1")
  if (identical(haplotype, "all")) haplotype <- NULL
  rows <- prediction_rows(object, newdata, pair, dose, haplotype)
  Z <- design_rows(object$design_fun$z, rows, "zdesign")
  beta <- coef(object)
  lp <- drop(Z %*% beta)
  names(lp) <- rows$labels
  if (type %in% c("lp", "risk")) {
    fit <- if (type == "lp") lp else exp(lp)
    if (!se.fit) return(fit)
    se <- sqrt(pmax(rowSums((Z %*% vcov(object)) * Z), 0))
    return(list(fit = fit, se.fit = stats::setNames(if (type == "lp") se else exp(lp) * se,
                                                    rows$labels)))
  }
  X <- design_rows(object$design_fun$x, rows, "xdesign")
  if (ncol(X) != length(object$xnames))
    stop_arg("predicted curves of stratified fits are not available: each stratum has its own A(t); fit the stratum on its own")
  at <- curve_index(object$times, times)
  A <- rbind(0, as.matrix(object$cumulative[, object$xnames, drop = FALSE]))
  idx <- at$index + 1L
  base <- A[idx, , drop = FALSE] %*% t(X)                   # x(h)'A(t), times x predictions
  cumhaz <- sweep(base, 2L, exp(lp), "*")
  se <- if (se.fit) curve_std_errors(surv_influence(object), X, Z, lp, base, at$index)
  if (type == "cumhaz")
    return(prediction_curves("cumhaz", at$time, cumhaz, se, rows$labels, conf.level,
                             function(v, s, q) list(lower = pmax(v - q * s, 0), upper = v + q * s)))
  # bands for S on the log scale, as survfit's default: exp(-Lambda -+ q se)
  prediction_curves("survival", at$time, exp(-cumhaz), se, rows$labels, conf.level,
                    function(v, s, q) list(lower = v * exp(-q * s), upper = pmin(v * exp(q * s), 1)))
}

# Pointwise standard errors of the predicted cumulative hazards: person i's
# influence on Lambda_j(t) is r_j (x_j'psi_i(t) + x_j'A(t) z_j'eps_i), so its
# variance is r_j^2 (x_j'G(t)x_j + 2 x_j'A(t) x_j'H(t)z_j + (x_j'A(t))^2
# z_j'B z_j) with G(t) = sum_i psi_i psi_i', H(t) = sum_i psi_i eps_i' and
# B = sum_i eps_i eps_i': sums over persons taken once, by matrix products,
# at the requested times only, whatever the number of curves.  index: the
# fit time of each requested time (0 before the first, where all is 0).
curve_std_errors <- function(iid, X, Z, lp, base, index) {
  dims <- dim(iid$cumulative)                               # fit times x px x persons
  rows <- pmax(index, 1L)
  every_time <- identical(rows, seq_len(dims[1L]))
  psi <- lapply(seq_len(dims[2L]), function(k) {
    if (every_time && dims[2L] == 1L) {
      m <- iid$cumulative                                   # no slice to copy
    } else {
      m <- iid$cumulative[rows, k, ]
    }
    dim(m) <- c(length(rows), dims[3L])
    if (any(index == 0L)) m[index == 0L, ] <- 0
    m
  })
  H <- lapply(psi, function(m) m %*% iid$beta)              # times x pz, one per x column
  G <- lapply(psi, function(a) vapply(psi, function(b) rowSums(a * b), double(length(rows))))
  B <- crossprod(iid$beta)
  se <- matrix(0, length(index), nrow(X))
  for (j in seq_len(nrow(X))) {
    xk <- which(X[j, ] != 0)
    xG <- 0; xH <- 0
    for (k in xk) {
      xH <- xH + X[j, k] * drop(H[[k]] %*% Z[j, ])
      xG <- xG + X[j, k] * drop(matrix(G[[k]], length(rows))[, xk, drop = FALSE] %*% X[j, xk])
    }
    v <- xG + 2 * base[, j] * xH + base[, j]^2 * drop(Z[j, ] %*% B %*% Z[j, ])
    se[, j] <- exp(lp[j]) * sqrt(pmax(v, 0))
  }
  se
}

# The per-person influence terms of a survival fit: its own, or those of the
# same fit made again with iid = TRUE (the estimates do not change).
surv_influence <- function(object) {
  if (!is.null(object$iid)) return(object$iid)
  refit(object, list(iid = TRUE, resample = 0))$iid
}

#' @export
print.hap_prediction <- function(x, digits = 4, ...) {
  what <- c(survival = "Predicted survival", cumhaz = "Predicted cumulative hazard",
            cif = "Predicted cumulative incidence")[[x$type]]
  cat(sprintf("%s at %d times for %d predictions%s\n", what, length(x$time), ncol(x$estimate),
              if (is.null(x$std.err)) "" else sprintf(" with %g%% pointwise bands",
                                                      100 * x$conf.level)))
  print(utils::head(as.data.frame(x), 10L), digits = digits, row.names = FALSE)
  if (length(x$time) > 10L) cat("...\n")
  invisible(x)
}

#' @export
as.data.frame.hap_prediction <- function(x, ...) {
  m <- ncol(x$estimate)
  out <- data.frame(time = rep(x$time, m), curve = rep(colnames(x$estimate), each = length(x$time)),
                    estimate = c(x$estimate), stringsAsFactors = FALSE)
  if (!is.null(x$std.err)) {
    out$std.err <- c(x$std.err)
    out$lower <- c(x$lower)
    out$upper <- c(x$upper)
  }
  out
}

#' @export
plot.hap_prediction <- function(x, bands = TRUE, col = NULL, lty = 1, xlab = "time",
                                ylab = NULL, legend = TRUE, ...) {
  m <- ncol(x$estimate)
  col <- if (is.null(col)) seq_len(m) else rep_len(col, m)
  lty <- rep_len(lty, m)
  if (is.null(ylab)) ylab <- c(survival = "survival", cumhaz = "cumulative hazard",
                               cif = "cumulative incidence")[[x$type]]
  bands <- check_flag(bands, "bands") && !is.null(x$lower)
  ylim <- range(x$estimate, if (bands) c(x$lower, x$upper), finite = TRUE)
  graphics::matplot(x$time, x$estimate, type = "s", col = col, lty = lty, xlab = xlab,
                    ylab = ylab, ylim = ylim, ...)
  if (bands) {
    graphics::matlines(x$time, x$lower, type = "s", col = col, lty = 3)
    graphics::matlines(x$time, x$upper, type = "s", col = col, lty = 3)
  }
  if (check_flag(legend, "legend") && m > 1L)
    graphics::legend(if (x$type == "survival") "bottomleft" else "topleft",
                     legend = colnames(x$estimate), col = col, lty = lty, bty = "n")
  invisible(x)
}
