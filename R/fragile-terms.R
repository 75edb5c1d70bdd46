# Coefficients the data barely carry.  A haplotype term is informed by the
# events among its carriers: with few of them its estimate and standard
# errors are unreliable, and with (almost) none the likelihood keeps rising
# as the coefficient moves off towards infinity (monotone likelihood), the
# fit cannot settle, and the information of every other parameter, the
# frequencies' included, is lost with it.  Model-based and robust standard
# errors far apart point to a model that does not fit or to a term carried by
# very few persons.  The fit warns of each, naming the coefficients.

fewest_carriers <- 5
# below one expected carrier among the events a coefficient that does not
# settle is taken to drift
drift_carriers <- 1
se_ratio_limit <- 3

# The expected number of carriers (a nonzero value of the term) among the
# records with an event, each person's pairs weighted by the fitted
# frequencies given the genotype alone.  ztab: the design on every (row, pair)
# combination; combos: the record and pair(s) of each combination.
expected_carriers <- function(ztab, combos, status, pairs, freq) {
  event <- which(status[combos$row] == 1L)
  # a record with a single combination weighs it 1
  if (length(combos$row) == length(status))
    return(colSums(ztab[event, , drop = FALSE] != 0))
  pair_prior <- function(rows) freq[pairs$pairs[rows, 1L] + 1L] * freq[pairs$pairs[rows, 2L] + 1L]
  w <- pair_prior(combos$pair[event])
  if (!is.null(combos$patient)) w <- w * pair_prior(combos$patient[event])
  # the combinations of a record are consecutive (design_combos())
  size <- tabulate(combos$row[event])
  size <- size[size > 0L]
  w <- w / rep(consecutive_sums(w, size), size)
  colSums((ztab[event, , drop = FALSE] != 0) * w)
}

# Sums of w over consecutive runs of the given sizes, added in order as
# rowsum() adds them: one pass per position within a run, without hashing.
consecutive_sums <- function(w, size) {
  first <- cumsum(size) - size
  sums <- w[first + 1L]
  for (j in seq_len(max(size) - 1L)) {
    longer <- which(size > j)
    sums[longer] <- sums[longer] + w[first[longer] + j + 1L]
  }
  sums
}

warn_fragile_terms <- function(fit, ztab, combos, status, pairs) {
  coefs <- fit$coefficients
  terms <- fit_haplotype_terms(fit, colnames(ztab))
  if (length(terms)) {
    carriers <- expected_carriers(ztab[, terms, drop = FALSE], combos, status, pairs,
                                  unname(fit$freq))
    sparse <- terms[carriers < fewest_carriers]
    lost <- !isTRUE(fit$converged) | is.na(coefs[, "robust se"]) | is.na(coefs[, "se(coef)"])
    drifting <- terms[carriers < drift_carriers & lost[terms]]
    described <- function(t) paste(sprintf("'%s' (%s expected carriers among the %d events)",
                                           t, format(signif(carriers[t], 2)), fit$nevents),
                                   collapse = ", ")
    if (length(drifting))
      fragile_warning(sprintf("hap_surv: the coefficient%s of %s cannot be estimated from these data: with no or almost no events among the carriers the likelihood keeps rising as the coefficient moves off towards infinity (monotone likelihood), so the fit cannot settle; the warnings of this fit on the other parameters and the frequencies follow from it. Drop the term, use the additive coding, or pool rare haplotypes (hap_all(min_freq = ))",
                      if (length(drifting) > 1L) "s" else "", described(drifting)))
    shaky <- setdiff(sparse, drifting)
    if (length(shaky))
      fragile_warning(sprintf("hap_surv: fewer than %d expected carriers among the events for %s: the estimate and its standard errors rest on very few events and may be far off; pool rare haplotypes (hap_all(min_freq = )) or read them with caution",
                      fewest_carriers, described(shaky)))
  }
  ratio <- pmax(coefs[, "se(coef)"], coefs[, "robust se"]) /
    pmin(coefs[, "se(coef)"], coefs[, "robust se"])
  apart <- rownames(coefs)[!is.na(ratio) & ratio > se_ratio_limit]
  if (length(apart))
    fragile_warning(sprintf("hap_surv: the model-based and robust standard errors of %s differ by more than a factor of %d (robust / model-based: %s): the model may not fit these data (a missing covariate, a hazard of another form) or the term rests on very few persons; tests and intervals use the robust ones",
                    quoted_names(apart), se_ratio_limit,
                    paste(format(signif(coefs[apart, "robust se"] / coefs[apart, "se(coef)"], 3)),
                          collapse = ", ")))
  invisible()
}

# The haplotype terms: those of a built-in coding by name, those of a design
# function as its probes find them (a design that fails or turns non-finite
# when called again has none found).
fit_haplotype_terms <- function(fit, names) {
  tab <- attr(fit$design_fun$z, "design_table")
  terms <- if (is.list(tab)) attr(tab$code, "coding") else
    tryCatch(suppressWarnings(haplotype_terms(fit)), error = function(e) character(0))
  intersect(terms, names)
}

# The warnings above have a class of their own: a refit of the same data (a
# global test, residuals) repeats none of them.
fragile_warning <- function(message)
  warning(structure(class = c("quorvane_fragile_terms", "warning", "condition"),
                    list(message = message, call = NULL)))
