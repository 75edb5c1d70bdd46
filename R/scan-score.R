# The scan's score test without a fit of the full model.  Without haplotype
# terms (and with an additive part that does not depend on the pair) the
# survival model does not depend on the pairs at all: its covariate
# coefficients are those of the Cox model, the same in every window, and its
# frequency parameters the genotype-only estimate of the window.  There the
# score test of the doses takes one iteration of the full model (as
# hap_global_test() takes it), and that iteration is simpler than it looks:
# with the doses' coefficients at zero every listed pair of a person has the
# same hazard, so the pairs' weights are their priors f_a f_b times one
# survival factor.  The doses then enter the score, the information and each
# person's influence terms only through the person's prior-weighted mean dose,
# and the frequency parameters carry no survival information (their blocks of
# the information and of the influence terms stand apart from beta's).  So a
# window's test is the score test of the model with one pair per person and
# its mean doses as covariates: a fit in which every person is plain, run
# from the covariate coefficients fitted once for the whole scan.

# Whether the scan's windows can take the shortcut.
scan_score_shortcut <- function(job)
  job$model == "survival" && job$test == "score" && null_free_of_pairs(job$args)

# Whether hap_surv() with these arguments, once its haplotype terms are
# dropped, leaves nothing that depends on the pair (the default x(h), no
# couples) and lets the score test choose its own starting values.  The
# constant-effect terms kept at the null must not depend on the pair either:
# the caller checks them.
null_free_of_pairs <- function(args)
  is.null(args$xdesign) && !isTRUE(args$matched) && is.null(args$control$start) &&
    is.null(args$control$gamma)

# The model without haplotype terms, fitted on the invented pairs of the
# model check (it is that check): its covariate coefficients (named by the
# columns of the covariate rows) beside the invented pairs and their fixed
# frequencies, which the windows' fits on mean doses run on.  Without
# covariates the check fits the invented dose.
scan_null_model <- function(job, invented) {
  X <- model_data(job$formula, job$data, "hap_surv", "Surv(time, status) ~ covariates",
                  allowed = "strata")$X
  covariates <- if (ncol(X)) function(x, h) x else function(x, h) c(dose = sum(h == 0))
  fit <- suppressWarnings(do.call(hap_surv, c(
    list(formula = job$formula, data = job$data, pairs = invented$pairs, id = job$id,
         zdesign = covariates), utils::modifyList(list(resample = 0), job$args))))
  beta <- if (ncol(X)) stats::setNames(unname(coef(fit)), colnames(X)) else double(0)
  c(list(beta = beta), invented)
}

# The persons' prior-weighted mean doses under the frequencies freq of
# sub's haplotypes: one row per person of sub, one column per term of `all`.
scan_mean_doses <- function(sub, all, freq) {
  rows <- seq_len(nrow(sub$pairs))
  doses <- builtin_design_values(all, NULL, list(row = rows, pair = rows), sub)
  prior_means(doses, rep.int(seq_along(sub$npairs), sub$npairs), rows, sub, freq)
}

# Means of the rows of `values` (one per combination of a group and one of
# sub's pairs, `pair`) within each group, each pair weighed by its prior
# f_a f_b: one row per group, in the order of the groups' first rows.
prior_means <- function(values, group, pair, sub, freq) {
  prior <- freq[sub$pairs[pair, 1L] + 1L] * freq[sub$pairs[pair, 2L] + 1L]
  rowsum(prior * values, group, reorder = FALSE) / rowsum(prior, group, reorder = FALSE)[, 1L]
}

# The global score test of the doses `all` in one window.
scan_score_test <- function(job, pairs, all) {
  terms <- attr(all, "coding")
  args <- utils::modifyList(list(rare = 0, inbreed = 0), job$args)
  row_person <- data_persons(job$id, job$data, pairs)
  persons <- unique(row_person)
  sub <- subset_pairs(pairs, persons)
  inbreed <- check_inbreeding(args$inbreed, length(pairs$npairs))[persons]
  D <- surv_freq(NULL, NULL, args$rare, sub)$D
  gamma0 <- unname(suppressWarnings(hap_freq(sub, inbreed = inbreed, design = D))$gamma)
  mean_doses <- scan_mean_doses(sub, all, freq_from_u(as.double(D %*% gamma0)))
  row <- match(row_person, persons)
  beta <- job$null$beta
  at <- mean_design_score(job$formula, job$data, job$id, job$args, job$null,
                          mean_doses[row, , drop = FALSE], names(beta),
                          c(double(length(terms)), beta))
  score_test_rows(at, terms, "robust")
}

# The data with the columns of `means` (one value per data row) under names of
# their own, and the formula that takes them in as covariates.
with_mean_columns <- function(formula, data, means) {
  columns <- utils::tail(make.unique(c(names(data), sprintf(".mean_z%d", seq_len(ncol(means))))),
                         ncol(means))
  for (k in seq_along(columns)) data[[columns[k]]] <- means[, k]
  list(formula = stats::update(formula, stats::reformulate(c(".", columns), response = ".")),
       data = data, columns = columns)
}

# The arguments of hap_surv() on one pair per person (null$pairs, with fixed
# frequencies null$freq) whose constant effects are the covariates `znames`.
mean_design_arguments <- function(formula, data, id, args, null, znames) {
  fit_args <- utils::modifyList(args, list(rare = 0, inbreed = 0, resample = 0))
  c(list(formula = formula, data = data, pairs = null$pairs, id = id,
         zdesign = function(x, h) x[znames], freq = null$freq), fit_args)
}

# One iteration from beta0 of the model on one pair per person whose constant
# effects are the columns of `means` followed by the formula's covariates
# `covariates`: score, inverse information, one-step change and robust
# variance, named by the columns' names and the covariates.
mean_design_score <- function(formula, data, id, args, null, means, covariates, beta0) {
  md <- with_mean_columns(formula, data, means)
  fit_args <- mean_design_arguments(md$formula, md$data, id, args, null, c(md$columns, covariates))
  fit <- structure(list(args = fit_args, control = fit_args$control), class = "hap_surv")
  at <- surv_score_from(fit, beta0, NULL)
  names(at$step) <- c(colnames(means), covariates)
  dimnames(at$vcov) <- list(names(at$step), names(at$step))
  at
}
