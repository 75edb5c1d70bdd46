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
scan_score_shortcut <- function(job) {
  control <- job$args$control
  job$model == "survival" && job$test == "score" && is.null(job$args$xdesign) &&
    !isTRUE(job$args$matched) && is.null(control$start) && is.null(control$gamma)
}

# The model without haplotype terms, fitted on the invented pairs of the
# model check (it is that check): its covariate coefficients (named by the
# columns of the covariate rows), and the pairs with fixed frequencies that
# the windows' fits on mean doses run on.  Without covariates the check fits
# the invented dose.
scan_null_model <- function(job, pairs) {
  X <- model_data(job$formula, job$data, "hap_surv", "Surv(time, status) ~ covariates",
                  allowed = "strata")$X
  covariates <- if (ncol(X)) function(x, h) x else function(x, h) c(dose = sum(h == 0))
  fit <- suppressWarnings(do.call(hap_surv, c(
    list(formula = job$formula, data = job$data, pairs = pairs, id = job$id,
         zdesign = covariates), utils::modifyList(list(resample = 0), job$args))))
  beta <- if (ncol(X)) stats::setNames(unname(coef(fit)), colnames(X)) else double(0)
  freq <- stats::setNames(rep(1 / length(pairs$haplotypes), length(pairs$haplotypes)),
                          pairs$haplotypes)
  list(beta = beta, pairs = pairs, freq = freq)
}

# The persons' prior-weighted mean doses under the frequencies freq of
# sub's haplotypes: one row per person of sub, one column per term of `all`.
scan_mean_doses <- function(sub, all, freq) {
  rows <- seq_len(nrow(sub$pairs))
  doses <- builtin_design_values(all, NULL, list(row = rows, pair = rows), sub)
  prior <- freq[sub$pairs[, 1L] + 1L] * freq[sub$pairs[, 2L] + 1L]
  person <- rep.int(seq_along(sub$npairs), sub$npairs)
  rowsum(prior * doses, person, reorder = FALSE) / rowsum(prior, person, reorder = FALSE)[, 1L]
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
  # the mean doses as covariates of the data rows, under names of their own
  columns <- utils::tail(make.unique(c(names(job$data), sprintf(".scan_dose%d", seq_along(terms)))),
                         length(terms))
  data <- job$data
  row <- match(row_person, persons)
  for (k in seq_along(columns)) data[[columns[k]]] <- mean_doses[row, k]
  formula <- stats::update(job$formula, stats::reformulate(c(".", columns), response = "."))
  beta <- job$null$beta
  znames <- c(columns, names(beta))
  fit_args <- utils::modifyList(job$args, list(rare = 0, inbreed = 0, resample = 0))
  fit_args <- c(list(formula = formula, data = data, pairs = job$null$pairs, id = job$id,
                     zdesign = function(x, h) x[znames], freq = job$null$freq), fit_args)
  fit <- structure(list(args = fit_args, control = fit_args$control), class = "hap_surv")
  at <- surv_score_from(fit, c(double(length(terms)), beta), NULL)
  names(at$step)[seq_along(terms)] <- terms
  dimnames(at$vcov) <- list(names(at$step), names(at$step))
  score_test_rows(at, terms, "robust")
}
