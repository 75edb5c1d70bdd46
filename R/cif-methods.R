# Methods of the cumulative incidence fits made by hap_cif().

cif_title <- function(x) {
  cause <- if (is.null(x$cause_labels)) x$cause else x$cause_labels[x$cause + 1]
  paste0("Cumulative incidence regression for cause ", cause, " (", x$link, " link",
         if (x$matched) ", matched donor/patient couples" else "", ")")
}

# Coefficients and standard errors at a few grid times spread over the range.
cif_time_table <- function(x, ntimes = 5) {
  nT <- length(x$times)
  s <- unique(round(seq(1, nT, length.out = min(ntimes, nT))))
  tab <- data.frame(time = x$times[s])
  for (j in colnames(x$coefficients)) {
    tab[[j]] <- x$coefficients[s, j]
    tab[[paste0("se(", j, ")")]] <- x$se[s, j]
  }
  tab
}

cif_constant_table <- function(x) {
  if (is.null(x$gamma)) return(NULL)
  v <- diag(x$vcov_gamma)
  se <- ifelse(v > 0, sqrt(pmax(v, 0)), NA_real_)
  z <- x$gamma / se
  cbind(estimate = x$gamma, se = se, z = z, p = 2 * stats::pnorm(-abs(z)),
        tpow = x$tpow)
}

cif_test_table <- function(x) {
  if (!isTRUE(x$resampled)) return(NULL)
  p <- x$tests$p.value
  colnames(p) <- c("p(effect = 0)", "p(constant, sup)", "p(constant, int)")
  data.frame(constant = x$constant, p, check.names = FALSE)
}

print_cif_tests <- function(tests, replicates, digits) {
  print(p_table(tests, names(tests)[-1L], replicates, digits))
}

print.hap_cif <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(cif_title(x), "\n")
  cat(x$n, if (x$matched) "couples" else "persons", "in", x$nclust, "clusters;",
      length(x$times), "grid times from", format(x$times[1], digits = digits), "to",
      format(x$times[length(x$times)], digits = digits), "\n")
  print_omitted(x$na.action)
  for (note in grid_notes(x)) cat(note, "\n")
  cat("Haplotype frequencies", if (x$freq_fixed) "fixed" else "estimated", "\n")
  if (isFALSE(x$converged)) cat("The fit did not converge (see its score)\n")
  cat("\nTime-varying effects (selected grid times):\n")
  print(cif_time_table(x), digits = digits, row.names = FALSE)
  const <- cif_constant_table(x)
  if (!is.null(const)) {
    cat("\nConstant effects:\n")
    stats::printCoefmat(const[, 1:4, drop = FALSE], digits = digits, has.Pvalue = TRUE)
  }
  tests <- cif_test_table(x)
  if (!is.null(tests)) {
    cat("\nResampling tests of the time-varying effects (", x$nsim - 1, " replicates):\n",
        sep = "")
    print_cif_tests(tests, x$nsim - 1, digits)
  }
  invisible(x)
}

summary.hap_cif <- function(object, global = TRUE, conf.level = 0.95, ...) {
  structure(list(title = cif_title(object), n = object$n, nclust = object$nclust,
                 times = object$times, freq_fixed = object$freq_fixed,
                 time_varying = cif_time_table(object, ntimes = 10),
                 constant = cif_constant_table(object), tests = cif_test_table(object),
                 nsim = object$nsim, matched = object$matched, grid_notes = grid_notes(object),
                 converged = object$converged,
                 haplotypes = haplotype_table(object, conf.level),
                 global = if (check_flag(global, "global")) summary_global_tests(object)),
            class = "summary.hap_cif")
}

print.summary.hap_cif <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(x$title, "\n")
  cat(x$n, if (x$matched) "couples" else "persons", "in", x$nclust, "clusters;",
      length(x$times), "grid times; haplotype frequencies",
      if (x$freq_fixed) "fixed" else "estimated", "\n")
  for (note in x$grid_notes) cat(note, "\n")
  if (isFALSE(x$converged)) cat("The fit did not converge (see its score)\n")
  cat("\nTime-varying effects:\n")
  print(x$time_varying, digits = digits, row.names = FALSE)
  if (!is.null(x$constant)) {
    cat("\nConstant effects:\n")
    stats::printCoefmat(x$constant[, 1:4, drop = FALSE], digits = digits, has.Pvalue = TRUE)
  }
  print_haplotype_table(x$haplotypes, digits)
  print_global_tests(x$global, digits)
  if (!is.null(x$tests)) {
    cat("\nResampling tests (", x$nsim - 1, " replicates):\n", sep = "")
    print_cif_tests(x$tests, x$nsim - 1, digits)
  }
  invisible(x)
}

cif_type <- function(object, type) {
  if (is.null(type)) return(if (is.null(object$gamma)) "time-varying" else "constant")
  type <- cif_choice(type, "type", c("time-varying", "constant"))
  if (type == "constant" && is.null(object$gamma))
    stop_arg("'type': this fit has no constant effects (give 'zdesign' to hap_cif())")
  type
}

coef.hap_cif <- function(object, type = NULL, ...) {
  if (cif_type(object, type) == "constant") return(object$gamma)
  b <- object$coefficients
  rownames(b) <- format(object$times, digits = 6)
  b
}

vcov.hap_cif <- function(object, type = NULL, time = NULL, ...) {
  if (cif_type(object, type) == "constant") return(object$vcov_gamma)
  if (is.null(time)) time <- object$times[length(object$times)]
  if (!is.numeric(time) || length(time) != 1 || is.na(time))
    stop_arg("'time' must be a single grid time")
  s <- which.min(abs(object$times - time))
  e <- matrix(object$iid[s, , ], ncol = object$nclust)
  v <- tcrossprod(e)
  dimnames(v) <- list(colnames(object$coefficients), colnames(object$coefficients))
  v
}

plot.hap_cif <- function(x, type = c("coef", "test"), which = NULL, ...) {
  type <- cif_choice(type, "type", c("coef", "test"))
  px <- ncol(x$coefficients)
  if (is.null(which)) which <- seq_len(px)
  if (!is.numeric(which) || any(!which %in% seq_len(px)))
    stop_arg("'which' must pick coefficients among 1..", px)
  if (type == "test" && !isTRUE(x$resampled))
    stop_arg("'type': this fit has no resampling tests (set resample > 0 in hap_cif())")
  k <- length(which)
  old <- graphics::par(mfrow = c(ceiling(k / 2), min(k, 2)), mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(old))
  dots <- list(...)
  for (k in seq_along(which)) {
    j <- which[k]
    if (type == "coef") cif_plot_coef(x, j, panel_dots(dots, k))
    else cif_plot_test(x, j, panel_dots(dots, k))
  }
  invisible(x)
}

# A panel for values that are not finite anywhere says so instead of failing.
cif_plot_empty <- function(main, what) {
  graphics::plot.new()
  graphics::title(main = main)
  graphics::text(0.5, 0.5, paste(what, "not finite"))
}

# b_j(t) with its 95% pointwise band.
cif_plot_coef <- function(x, j, dots) {
  b <- x$coefficients[, j]
  half <- stats::qnorm(0.975) * x$se[, j]
  lo <- b - half
  hi <- b + half
  if (!any(is.finite(b))) return(cif_plot_empty(colnames(x$coefficients)[j], "estimates"))
  plot_with(graphics::plot, list(x = x$times, y = b, type = "s", lwd = 2,
                                 ylim = range(lo, hi, 0, finite = TRUE), xlab = "time",
                                 ylab = "coefficient", main = colnames(x$coefficients)[j]),
            dots)
  graphics::lines(x$times, lo, type = "s", lty = 2)
  graphics::lines(x$times, hi, type = "s", lty = 2)
  graphics::abline(h = 0, col = "grey50")
}

# The observed test process (b_j(t) minus its time-constant form) against
# resampled ones; the first grid time never enters the tests and is left out.
cif_plot_test <- function(x, j, dots) {
  keep <- -1
  t <- x$times[keep]
  sim <- x$sim_process[keep, j, , drop = TRUE]
  obs <- x$process[keep, j]
  main <- sprintf("%s: p = %.3f", colnames(x$coefficients)[j],
                  x$tests$p.value[j, "sup_constant"])
  if (!any(is.finite(c(sim, obs)))) return(cif_plot_empty(main, "test process"))
  plot_with(graphics::matplot, list(x = t, y = sim, type = "s", lty = 1, col = "grey70",
                                    ylim = range(sim, obs, finite = TRUE), xlab = "time",
                                    ylab = if (x$link == "additive") "b(t) - b t" else "b(t) - b",
                                    main = main),
            dots)
  graphics::lines(t, obs, type = "s", lwd = 2)
  graphics::abline(h = 0, col = "grey50")
}

# A table as a tibble when the tibble package is installed, as broom's
# methods return them; a data frame otherwise.
cif_tibble <- function(df) if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(df) else df

# The fitted persons' rows of data with, at one time, each person's fitted
# cumulative incidence (mixed over the compatible pairs as the fit weighs
# them) and the residual of the fit's estimating equation there,
# Delta_i(t) / G_i - F_i(t).
#' @export
augment.hap_cif <- function(x, data = NULL, newdata = NULL, time = NULL, ...) {
  if (!is.null(newdata))
    stop_arg("augment(): 'newdata' is not taken: a person's incidence needs their compatible haplotype pairs, known only for the fitted persons; use predict(fit, newdata, pair = ) for new covariates")
  if (is.null(x$args$data) || is.null(x$design_fun$x))
    stop_arg("augment(): this fit does not hold its data and designs; fit it again with this version")
  used <- cif_fitted_rows(x)
  if (is.null(data)) data <- used$data
  if (!is.data.frame(data) || nrow(data) != nrow(used$data))
    stop_arg(sprintf("'data' must hold the %d rows the fit used (after 'subset' and 'na.action')",
                     nrow(used$data)))
  if (is.null(time)) time <- x$times[length(x$times)]
  time <- check_number(time, "time", nonnegative = TRUE)
  at <- cif_prediction_times(x, time)
  fitted <- cif_person_incidence(x, max(at$index, 1L), used)
  if (at$index == 0L) fitted$F[] <- if (at$before_events) 0 else NA_real_
  event <- fitted$time <= time & fitted$status == x$cause
  out <- data
  out$.fitted <- fitted$F
  out$.resid <- event / pmax(fitted$G, 0.001) - fitted$F
  cif_tibble(out)
}

# The data rows, id values and pair list the fit used: its selection
# ('subset', then 'na.action') made again from its arguments.
cif_fitted_rows <- function(x) {
  a <- x$args
  na <- if (is.null(a$na.action)) "fail" else na_rule(a$na.action)
  cif_selection(a$formula, a$data, a$pairs, a$id, a$subset, na)
}

# Each data row's incidence at grid time s, with the row's time, cause code
# and censoring weight, in the order of the rows the fit used (`used`, from
# cif_fitted_rows()).
cif_person_incidence <- function(x, s, used) {
  a <- x$args
  pairs <- used$pairs
  person <- data_persons(used$id, used$data, pairs)
  resp <- suppressWarnings(cif_response(a$formula, used$data, a$cause, a$cens_code))
  cb <- design_combos(person, pairs, x$matched)
  P <- x$freq[pairs$pairs[, 1] + 1] * x$freq[pairs$pairs[, 2] + 1]
  w <- P[cb$pair] * (if (x$matched) P[cb$patient] else 1)
  lin <- design_values(x$design_fun$x, "xdesign", resp$X, cb, pairs, person) %*%
    x$coefficients[s, ]
  if (!is.null(x$gamma))
    lin <- lin + design_values(x$design_fun$z, "zdesign", resp$X, cb, pairs, person) %*%
      (x$gamma * x$times[s]^x$tpow)
  Fr <- if (x$link == "additive") 1 - exp(-lin) else 1 - exp(-exp(lin))
  F <- rowsum(w * drop(Fr), cb$row, reorder = TRUE) / rowsum(w, cb$row, reorder = TRUE)
  list(F = drop(F), time = resp$time, status = resp$status, G = x$Gcens[person])
}
