# Refitting a model with some arguments changed: the global tests fit the
# model without the tested terms and evaluate the full model's score there,
# the predictions rebuild covariate rows for new data.  A fit keeps the
# arguments it was called with (after evaluation) in $args.

# The arguments a caller gave to the front end `fun`, with the defaults of the
# others, from its environment before any is changed; missing arguments
# without a default are left out.
given_arguments <- function(env, fun) {
  names <- names(formals(fun))
  no_default <- vapply(formals(fun), function(v) identical(v, quote(expr = )), logical(1))
  given <- vapply(names, function(nm) !eval(call("missing", as.name(nm)), env), logical(1))
  given <- given | !no_default
  mget(names[given], envir = env)
}

# The same model fitted again with the arguments in `changes`; an element
# NULL sets that argument to NULL.
refit <- function(fit, changes) {
  args <- fit$args
  for (nm in names(changes)) args[nm] <- list(changes[[nm]])
  fun <- if (inherits(fit, "hap_surv")) hap_surv else hap_cif
  # the fit itself has warned of its fragile terms
  withCallingHandlers(do.call(fun, args, quote = TRUE),
                      quorvane_fragile_terms = function(w) invokeRestart("muffleWarning"))
}

# A refit whose only purpose is a score at given parameters: its warning that
# one iteration did not converge is expected and muffled.
refit_quietly <- function(fit, changes) {
  withCallingHandlers(refit(fit, changes), warning = function(w) {
    if (grepl("did not converge", conditionMessage(w), fixed = TRUE))
      invokeRestart("muffleWarning")
  })
}

# Covariate rows (model-matrix columns without intercept) of `newdata` for the
# right-hand side of a fit's formula without its strata() and cluster() terms,
# with the factor levels of the data it was fitted on: the rows the user's
# designs see.
covariate_rows <- function(fit, newdata = NULL) {
  tt <- stats::delete.response(stats::terms(fit$args$formula))
  special <- special_terms(tt, c("strata", "cluster"))$terms
  if (length(special)) tt <- tt[-special]
  data <- fit$args$data
  mf0 <- stats::model.frame(tt, data, na.action = stats::na.pass)
  if (is.null(newdata)) {
    # the rows the fit used: na.action left out those with a missing value
    mf <- mf0[stats::complete.cases(mf0), , drop = FALSE]
  } else {
    if (!is.data.frame(newdata)) stop_arg("'newdata' must be a data frame")
    mf <- tryCatch(stats::model.frame(tt, newdata, na.action = stats::na.pass,
                                      xlev = stats::.getXlevels(tt, mf0)),
                   error = function(e) stop_arg(sprintf("'newdata' does not hold the covariates of the fit: %s",
                                                        conditionMessage(e))))
    check_newdata_types(mf0, mf)
  }
  X <- stats::model.matrix(tt, mf)
  X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  if (anyNA(X)) stop_arg("'newdata' has missing covariate values")
  X
}

# A covariate of newdata of another kind than in the fit's data (a character
# or factor column for a numeric covariate, numbers for a factor) would be
# coded otherwise than the fit's.
check_newdata_types <- function(fitted, given) {
  categories <- c("factor", "ordered", "character", "logical")
  for (v in intersect(names(fitted), names(given))) {
    was <- stats::.MFclass(fitted[[v]]) %in% categories
    if (was != stats::.MFclass(given[[v]]) %in% categories)
      stop_arg(sprintf("'newdata': covariate '%s' is %s here but was %s in the fitted data; give it as %s",
                       v, kind_of(given[[v]]), kind_of(fitted[[v]]),
                       if (was) "the categories of the fitted data" else "numbers"))
  }
}

kind_of <- function(v)
  if (is.character(v)) "character" else if (is.factor(v)) "a factor" else
    if (is.logical(v)) "logical" else if (is.numeric(v)) "numeric" else class(v)[1L]
