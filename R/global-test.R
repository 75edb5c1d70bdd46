# Global tests of association: is there any haplotype effect?  The Wald test
# weighs the estimated haplotype terms by their robust (or model) variance;
# the score test fits the model without them and asks how far the score of
# the full model is from zero there, so it needs no fit of the full model.
#
# Survival fits: one iteration of the full model started at the fit without
# the tested terms (their coefficients 0) returns the score U and the
# information I there (where that fit does not depend on the pairs, both come
# from fits with one pair per person, R/global-score-means.R); U' I^-1 U is
# the score statistic (model variance), and the one-step change d = I^-1 U of
# the tested terms, weighed by its robust variance, the robust score
# statistic.
# Competing-risks fits test constant effects (zdesign): the one-step change of
# the constant effects from the fit without the tested terms, weighed by its
# robust variance (the entries return no model information for them).

# Which terms of a design depend on the haplotype pair: their value changes
# with the pair for some covariate row.  Probed on the pairs (k, k) and
# (k, reference) of every haplotype k; matched designs on the donor's and on
# the patient's pair in turn.
haplotype_dependent <- function(fun, X, nhap, matched) {
  if (is.null(fun)) return(logical(0))
  K <- nhap - 1
  probes <- c(lapply(0:K, function(k) c(k, k)), lapply(seq_len(K) - 1, function(k) c(k, K)))
  reference <- c(K, K)
  rows <- unique(X)
  rows <- rows[seq_len(min(nrow(rows), 20L)), , drop = FALSE]
  varies <- FALSE
  for (r in seq_len(max(nrow(rows), 1L))) {
    x <- stats::setNames(if (nrow(rows)) rows[r, ] else double(0), colnames(X))
    at <- function(...) as.double(fun(x, ...))
    vals <- if (matched) do.call(rbind, c(lapply(probes, function(h) at(h, reference)),
                                          lapply(probes, function(h) at(reference, h))))
            else do.call(rbind, lapply(probes, at))
    varies <- varies | apply(vals, 2, function(col) diff(range(col)) > 0)
  }
  varies
}

# Names of the haplotype terms of a fit: of beta for hap_surv, of the
# constant effects for hap_cif.
haplotype_terms <- function(fit) {
  fun <- fit$design_fun$z
  if (is.null(fun)) return(character(0))
  X <- covariate_rows(fit)
  names <- if (inherits(fit, "hap_surv")) fit$znames else names(fit$gamma)
  nhap <- length(fit$freq)
  names[haplotype_dependent(fun, X, nhap, isTRUE(fit$matched))]
}

tested_terms <- function(fit, terms) {
  all <- if (inherits(fit, "hap_surv")) fit$znames else names(fit$gamma)
  if (is.null(terms)) {
    terms <- haplotype_terms(fit)
    if (!length(terms))
      stop_arg(if (inherits(fit, "hap_cif"))
                 "the fit has no constant effect that depends on the haplotype pair; the global tests of hap_cif() cover the constant effects of 'zdesign' (time-varying effects have the resampling tests of summary())"
               else "the fit has no term that depends on the haplotype pair; name the tested terms in 'terms'")
    return(terms)
  }
  if (is.numeric(terms)) {
    if (any(!terms %in% seq_along(all))) stop_arg(sprintf("'terms' must pick terms among 1..%d", length(all)))
    return(all[terms])
  }
  if (!is.character(terms) || !length(terms) || anyNA(terms))
    stop_arg("'terms' must be NULL, term names or term numbers")
  bad <- setdiff(terms, all)
  if (length(bad))
    stop_arg(sprintf("'terms': '%s' is not a term of the fit; the terms are %s", bad[1L],
                     paste(all, collapse = ", ")))
  unique(terms)
}

# Quadratic form b' V^-1 b, NA when V is singular.
quadratic_form <- function(b, V) {
  r <- tryCatch(drop(crossprod(b, solve(V, b))), error = function(e) NA_real_)
  if (!is.finite(r)) NA_real_ else r
}

test_row <- function(test, variance, stat, df)
  data.frame(test = test, variance = variance, statistic = stat, df = df,
             p.value = stats::pchisq(stat, df, lower.tail = FALSE), stringsAsFactors = FALSE)

#' @export
hap_global_test <- function(fit, terms = NULL, type = c("wald", "score"),
                            variance = "robust") {
  if (!inherits(fit, c("hap_surv", "hap_cif")))
    stop_arg("'fit' must be a hap_surv() or hap_cif() fit")
  type <- check_choice(type, "type", c("wald", "score"), several.ok = TRUE)
  variance <- check_choice(variance, "variance", c("robust", "model"), several.ok = TRUE)
  if (inherits(fit, "hap_cif") && "model" %in% variance) {
    if (identical(variance, "model"))
      stop_arg("'variance': hap_cif() fits have robust variances only")
    variance <- "robust"
  }
  terms <- tested_terms(fit, terms)
  out <- NULL
  if ("wald" %in% type) out <- rbind(out, wald_rows(fit, terms, variance))
  if ("score" %in% type) out <- rbind(out, score_rows(fit, terms, variance))
  rownames(out) <- NULL
  structure(out, terms = terms, class = c("hap_global_test", "data.frame"))
}

wald_rows <- function(fit, terms, variance) {
  do.call(rbind, lapply(variance, function(v) {
    if (inherits(fit, "hap_surv")) {
      b <- coef(fit)[terms]
      V <- vcov(fit, type = if (v == "robust") "robust" else "inverse")[terms, terms, drop = FALSE]
    } else {
      b <- fit$gamma[terms]
      V <- fit$vcov_gamma[terms, terms, drop = FALSE]
    }
    test_row("Wald", v, quadratic_form(b, V), length(terms))
  }))
}

score_rows <- function(fit, terms, variance) {
  at <- if (inherits(fit, "hap_surv")) surv_score_at_null(fit, terms) else cif_step_at_null(fit, terms)
  score_test_rows(at, terms, variance)
}

# The score statistics from the score, inverse information, one-step change
# and robust variance at the fit without the tested terms.
score_test_rows <- function(at, terms, variance) {
  do.call(rbind, lapply(variance, function(v) {
    stat <- if (v == "model") drop(crossprod(at$score, at$infinv %*% at$score))
            else quadratic_form(at$step[terms], at$vcov[terms, terms, drop = FALSE])
    test_row("score", v, stat, length(terms))
  }))
}

# The full survival model at the fit without the tested terms: score, inverse
# information, one-step change and robust variance there.  By the records'
# mean designs where the null does not depend on the pairs, else from the
# null fitted on the listed pairs.
surv_score_at_null <- function(fit, terms) {
  by_means <- surv_score_by_means(fit, terms)
  if (!is.null(by_means)) return(by_means)
  surv_score_at_fitted_null(fit, terms)
}

surv_score_at_fitted_null <- function(fit, terms) {
  keep <- setdiff(fit$znames, terms)
  zfun <- fit$design_fun$z
  quiet <- list(resample = 0, iid = FALSE)
  fixed <- fit$freq_fixed
  if (length(keep)) {
    null_z <- function(x, ...) zfun(x, ...)[keep]
    null <- refit(fit, c(list(zdesign = null_z, haplotype = NULL), quiet))
    beta0 <- stats::setNames(double(length(fit$znames)), fit$znames)
    beta0[keep] <- coef(null)[keep]
    gamma0 <- if (fixed) NULL else null$theta[-seq_along(keep)]
  } else {
    xfun <- fit$design_fun$x
    if (any(haplotype_dependent(xfun, covariate_rows(fit), length(fit$freq), isTRUE(fit$matched))))
      stop_arg("the score test of every term of 'zdesign' needs an 'xdesign' that does not depend on the haplotype pair; keep a term (see 'terms') or use the Wald test")
    beta0 <- stats::setNames(double(length(fit$znames)), fit$znames)
    gamma0 <- if (fixed) NULL else null_frequency_parameters(fit)
  }
  surv_score_from(fit, beta0, gamma0)
}

# One iteration of the full model from beta0 and gamma0 (NULL: frequencies
# fixed): score, inverse information, one-step change and robust variance.
surv_score_from <- function(fit, beta0, gamma0) {
  quiet <- list(resample = 0, iid = FALSE)
  control <- fit$control
  control$start <- unname(beta0)
  control$gamma <- unname(gamma0)
  control$maxiter <- 1L
  one <- refit_quietly(fit, c(list(control = control), quiet))
  U <- one$score
  Iinv <- one$infinv
  list(score = U, infinv = Iinv, step = stats::setNames(drop(Iinv %*% U), names(U)),
       vcov = one$vcov)
}

# Without haplotype terms the survival part carries no information on the
# frequencies: their estimate is the genotype-only one, on the fit's design.
null_frequency_parameters <- function(fit) {
  inbreed <- fit$args$inbreed
  if (length(inbreed) > 1L) inbreed <- inbreed[match(fit$pairs$persons, fit$args$pairs$persons)]
  hf <- suppressWarnings(hap_freq(fit$pairs, inbreed = inbreed, design = fit$freqdesign))
  unname(hf$gamma)
}

# The full competing-risks model one iteration from the fit without the
# tested constant effects.
cif_step_at_null <- function(fit, terms) {
  all <- names(fit$gamma)
  keep <- setdiff(all, terms)
  zfun <- fit$design_fun$z
  quiet <- list(resample = 0, times = fit$times, haplotype = NULL)
  null <- if (length(keep)) refit(fit, c(list(zdesign = function(x, ...) zfun(x, ...)[keep],
                                              tpow = fit$tpow[keep]), quiet))
          else refit(fit, c(list(zdesign = NULL, tpow = NULL), quiet))
  gamma0 <- stats::setNames(double(length(all)), all)
  gamma0[keep] <- null$gamma[keep]
  start <- list(A = unname(null$coefficients), gamma = unname(gamma0))
  one <- refit_quietly(fit, c(list(start = start, maxiter = 1, zdesign = zfun), quiet))
  list(step = one$gamma - gamma0, vcov = one$vcov_gamma)
}

#' @export
print.hap_global_test <- function(x, digits = 4, ...) {
  cat(sprintf("Global test of no haplotype effect: %s\n",
              paste(attr(x, "terms"), collapse = ", ")))
  tab <- as.data.frame(unclass(x))[, c("test", "variance", "statistic", "df", "p.value")]
  tab$statistic <- signif(tab$statistic, digits)
  tab$p.value <- format.pval(tab$p.value, digits = digits)
  print(tab, row.names = FALSE)
  invisible(x)
}

# The global tests as an analysis-of-deviance style table.
global_anova <- function(object, terms, variance) {
  tests <- hap_global_test(object, terms = terms, type = c("wald", "score"), variance = variance)
  tab <- data.frame(Df = tests$df, Chisq = tests$statistic, `Pr(>Chisq)` = tests$p.value,
                    check.names = FALSE,
                    row.names = sprintf("%s (%s variance)", tests$test, tests$variance))
  structure(tab, heading = sprintf("Global tests of no haplotype effect (%s)\n",
                                   paste(attr(tests, "terms"), collapse = ", ")),
            class = c("anova", "data.frame"))
}

#' @export
anova.hap_surv <- function(object, ..., terms = NULL) {
  if (length(list(...))) stop_arg("anova() of hap_surv fits tests one fit; see hap_global_test()")
  global_anova(object, terms, c("robust", "model"))
}

#' @export
anova.hap_cif <- function(object, ..., terms = NULL) {
  if (length(list(...))) stop_arg("anova() of hap_cif fits tests one fit; see hap_global_test()")
  global_anova(object, terms, "robust")
}

# The tests shown by summary(): both, robust variances; none when the fit has
# no haplotype term to test.
summary_global_tests <- function(fit) {
  terms <- tryCatch(haplotype_terms(fit), error = function(e) character(0))
  if (!length(terms)) return(NULL)
  hap_global_test(fit, terms = terms, type = c("wald", "score"), variance = "robust")
}

print_global_tests <- function(tests, digits) {
  if (is.null(tests)) return(invisible())
  cat(sprintf("\nGlobal tests of no haplotype effect (%s), robust variances:\n",
              paste(attr(tests, "terms"), collapse = ", ")))
  cat(paste(sprintf("  %s: chi-square %s on %d df, p = %s", tests$test,
                    format(signif(tests$statistic, digits)), tests$df,
                    format.pval(tests$p.value, digits = digits)), collapse = "\n"), "\n")
}
