# Methods of the survival fit.

# Resampling p-values: the share of replicates at least as large as the
# observed statistic.  None of 'replicates' is "< 1/replicates", never "0".
format_p <- function(p, replicates, digits) {
  out <- format.pval(p, digits = digits, eps = 1 / max(replicates, 1))
  out[is.na(p)] <- "NA"
  out
}

# A table of statistics rounded, with its p-value columns formatted.
p_table <- function(tab, pcols, replicates, digits) {
  out <- as.data.frame(lapply(tab, function(v) if (is.numeric(v)) round(v, digits) else v),
                       row.names = rownames(tab), check.names = FALSE)
  for (p in pcols) out[[p]] <- format_p(tab[[p]], replicates, digits)
  out
}

#' @export
coef.hap_surv <- function(object, ...)
  stats::setNames(object$coefficients[, "coef"], rownames(object$coefficients))

# type: "robust" (from the per-person influence terms), "sandwich" (from the
# jump-time terms) or "inverse" (the inverse of the last step's information).
#' @export
vcov.hap_surv <- function(object, type = c("robust", "sandwich", "inverse"), all = FALSE, ...) {
  type <- check_choice(type, "type", c("robust", "sandwich", "inverse"))
  V <- blank_unusable(switch(type, robust = object$vcov, sandwich = object$vcov_sandwich,
                             inverse = object$infinv))
  if (all) V else V[object$znames, object$znames, drop = FALSE]
}

#' @export
summary.hap_surv <- function(object, global = TRUE, conf.level = 0.95, ...) {
  freq <- data.frame(frequency = object$freq, std.error = object$freq_se)
  structure(list(call = object$call, entry = object$entry, method = object$method,
                 coefficients = object$coefficients,
                 freq = freq[order(-freq$frequency), , drop = FALSE],
                 freq_fixed = object$freq_fixed, tests = object$tests,
                 npersons = object$npersons, matched = isTRUE(object$matched),
                 nrecords = object$nrecords,
                 nevents = object$nevents, ties = object$ties, converged = object$converged,
                 score = object$score, trim = object$trim,
                 haplotypes = haplotype_table(object, conf.level),
                 global = if (check_flag(global, "global")) summary_global_tests(object)),
            class = "summary.hap_surv")
}

#' @export
print.summary.hap_surv <- function(x, digits = 4, ...) {
  cat("Haplotype survival regression, hazard x(h)'dA(t) exp(z(h)'beta)\n")
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("%d %s, %d records, %d events (%s)\n", x$npersons,
              if (x$matched) "donor/patient couples" else "persons", x$nrecords,
              x$nevents, fit_method_label(x$method)))
  cat("Tied event times count together (Breslow)\n")
  cat(sprintf("Absolute score sum at the last iteration: %.2e%s\n\n", sum(abs(x$score)),
              if (isFALSE(x$converged)) " (NOT CONVERGED)" else ""))
  cat("Relative-risk coefficients beta (z and p from the robust standard errors):\n")
  stats::printCoefmat(x$coefficients, digits = digits, P.values = TRUE, has.Pvalue = TRUE)
  print_haplotype_table(x$haplotypes, digits)
  print_global_tests(x$global, digits)
  cat(sprintf("\nHaplotype frequencies (%s):\n",
              if (x$freq_fixed) "fixed" else "estimated jointly"))
  print(round(x$freq, digits))
  if (!is.null(x$tests)) {
    cat(sprintf("\nSupremum tests, %d resampled processes:\n", x$tests$replicates))
    cat("Cumulative coefficients A(t): sup |A/se| (H0: A = 0) and sup |A(t) - t/tau A(tau)| (H0: constant effect)\n")
    print(p_table(x$tests$cumulative, c("p.nonzero", "p.constant"), x$tests$replicates, digits))
    cat(sprintf("Score process of beta%s: sup |U(t)| (H0: beta constant in time)\n",
                if (x$trim > 0) " (standardised, trimmed)" else ""))
    print(p_table(x$tests$score, "p", x$tests$replicates, digits))
  }
  invisible(x)
}

# How the fit was computed, in the words of hap_surv()'s 'method'.
fit_method_label <- function(method)
  if (identical(method, "simple")) "simple method: one record per person" else
    "records method: (start, stop] records"

#' @export
print.hap_surv <- function(x, digits = 4, ...) {
  cat("Haplotype survival regression (", fit_method_label(x$method), "), ", x$npersons,
      if (isTRUE(x$matched)) " couples, " else " persons, ",
      x$nevents, " events\n", sep = "")
  print_omitted(x$na.action)
  stats::printCoefmat(x$coefficients, digits = digits, P.values = TRUE, has.Pvalue = TRUE)
  if (!is.null(x$tests)) {
    p <- c(stats::setNames(x$tests$cumulative$p.constant, paste0("A:", x$xnames)),
           stats::setNames(x$tests$score$p, paste0("beta:", x$znames)))
    cat("Resampling p-values of constant effects:",
        paste(names(p), format_p(p, x$tests$replicates, 3L), collapse = ", "), "\n")
  }
  invisible(x)
}

# which: "cumulative" (A(t) with 95% pointwise bands) and/or "score" (the
# score process of beta with up to `paths` resampled processes).
#' @export
plot.hap_surv <- function(x, which = c("cumulative", "score"), paths = 20, ...) {
  which <- check_choice(which, "which", c("cumulative", "score"), several.ok = TRUE)
  if ("score" %in% which && is.null(x$score_resampled)) which <- setdiff(which, "score")
  panels <- c(if ("cumulative" %in% which) length(x$xnames),
              if ("score" %in% which) length(x$znames))
  if (!sum(panels)) stop_arg("'which': nothing to plot (the score process needs resample > 0)")
  old <- graphics::par(mfrow = grDevices::n2mfrow(sum(panels)))
  on.exit(graphics::par(old))
  t <- x$cumulative$time
  dots <- list(...)
  panel <- 0L
  if ("cumulative" %in% which) for (c in x$xnames) {
    panel <- panel + 1L
    A <- x$cumulative[[c]]
    se <- x$cumulative_se[[c]]
    lo <- A - 1.96 * se; hi <- A + 1.96 * se
    plot_with(graphics::plot, list(x = t, y = A, type = "s", ylim = range(lo, hi, finite = TRUE),
                                   xlab = "time", ylab = paste0("A(t): ", c),
                                   main = paste("Cumulative coefficient", c)),
              panel_dots(dots, panel))
    graphics::lines(t, lo, type = "s", lty = 2)
    graphics::lines(t, hi, type = "s", lty = 2)
  }
  if ("score" %in% which) for (m in seq_along(x$znames)) {
    panel <- panel + 1L
    U <- x$score_process[[x$znames[m]]]
    sims <- x$score_resampled[, m, seq_len(min(paths, dim(x$score_resampled)[3L])), drop = FALSE]
    sims <- matrix(sims, nrow = length(t))
    plot_with(graphics::matplot, list(x = t, y = sims, type = "s", lty = 1, col = "grey70",
                                      ylim = range(sims, U, finite = TRUE), xlab = "time",
                                      ylab = "U(t)", main = paste("Score process,", x$znames[m])),
              panel_dots(dots, panel))
    graphics::lines(t, U, type = "s", lwd = 2)
  }
  invisible(x)
}
