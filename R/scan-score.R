# The scan's score test without a fit of the full model.  Without haplotype
# terms (and with an additive part that does not depend on the pair) the
# survival model does not depend on the pairs at all: its covariate
# coefficients are those of the Cox model, the same in every window, and its
# frequency parameters the genotype-only estimate of the window.  So each
# window needs one iteration of the full model from there (as
# hap_global_test() takes it), not the fits with and without its haplotype
# terms: the covariate coefficients are fitted once for the whole scan.

# Whether the scan's windows can take the shortcut.
scan_score_shortcut <- function(job) {
  control <- job$args$control
  job$model == "survival" && job$test == "score" && is.null(job$args$xdesign) &&
    !isTRUE(job$args$matched) && is.null(control$start) && is.null(control$gamma)
}

# The covariate coefficients without haplotype terms, from a fit on the
# invented pairs of the model check (it is that check); without covariates the
# check fits the invented dose.
scan_null_coefficients <- function(job, pairs) {
  X <- model_data(job$formula, job$data, "hap_surv", "Surv(time, status) ~ covariates",
                  allowed = "strata")$X
  covariates <- if (ncol(X)) function(x, h) x else function(x, h) c(dose = sum(h == 0))
  fit <- suppressWarnings(do.call(hap_surv, c(
    list(formula = job$formula, data = job$data, pairs = pairs, id = job$id,
         zdesign = covariates), utils::modifyList(list(resample = 0), job$args))))
  if (ncol(X)) unname(coef(fit)) else double(0)
}

# The global score test of the doses `all` in one window.
scan_score_test <- function(job, pairs, all) {
  terms <- attr(all, "coding")
  args <- c(list(formula = job$formula, data = job$data, pairs = pairs, id = job$id,
                 zdesign = function(x, h) c(all(x, h), x)),
            utils::modifyList(list(resample = 0, rare = 0, inbreed = 0, control = list()),
                              job$args))
  persons <- unique(data_persons(job$id, job$data, pairs))
  sub <- subset_pairs(pairs, persons)
  inbreed <- check_inbreeding(args$inbreed, length(pairs$npairs))[persons]
  D <- surv_freq(NULL, NULL, args$rare, sub)$D
  gamma0 <- unname(suppressWarnings(hap_freq(sub, inbreed = inbreed, design = D))$gamma)
  fit <- structure(list(args = args, control = args$control), class = "hap_surv")
  at <- surv_score_from(fit, c(double(length(terms)), job$null_beta), gamma0)
  score_test_rows(at, terms, "robust")
}
