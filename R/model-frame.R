# The formula, the data and the persons: what hap_surv() and hap_cif() share.
# Each fit interprets its own response; here the formula is checked, evaluated
# in the data, its covariates turned into a matrix, its specials sorted out
# (strata() and cluster() where a fit takes them, every other one refused by
# name), and the rows of the data matched to the persons of the pair list.

# Functions with a meaning of their own in survival-model formulas that no fit
# of this package implements: left in, they would be dropped or read as an
# ordinary covariate.
unsupported_specials <- c("offset", "frailty", "frailty.gamma", "frailty.gaussian",
                          "frailty.t", "tt", "pspline", "ridge")

# The names of the functions called anywhere in an expression (pkg::f counts
# as f).
called_functions <- function(expr) {
  if (!is.call(expr)) return(character(0))
  head <- expr[[1L]]
  name <- if (is.name(head)) as.character(head)
          else if (is.call(head) && as.character(head[[1L]]) %in% c("::", ":::"))
            as.character(head[[3L]])
          else character(0)
  c(name, unlist(lapply(as.list(expr)[-1L], called_functions)))
}

# Refuses the specials a fit does not take, naming the first one.  allowed:
# the specials the calling fit handles itself (a subset of strata, cluster).
refuse_specials <- function(rhs, who, allowed) {
  used <- intersect(called_functions(rhs), c(unsupported_specials, "strata", "cluster"))
  bad <- setdiff(used, allowed)
  if (!length(bad)) return(invisible())
  why <- switch(bad[1L],
    strata = sprintf("%s() has no stratified form; fit each stratum on its own, or give the stratum as a covariate in the designs", who),
    cluster = sprintf("%s() takes no clusters: its robust variances are per person ('id'); remove cluster()", who),
    sprintf("%s() does not implement it; remove it from the formula", who))
  stop_arg(sprintf("'formula': %s() is not supported: %s", bad[1L], why))
}

# Evaluates the formula in the data.  Returns the model frame, its response,
# the covariate matrix (no intercept column; factors expanded), and, when the
# formula has them and the fit allows them, the stratum of each row (a factor)
# and the cluster of each row.  surv_hint is added to the message of a
# warning from the response (Surv() turns invalid values into NA with a
# warning: here that is an error).
model_data <- function(formula, data, who, example, allowed = character(0), surv_hint = "") {
  if (!inherits(formula, "formula") || length(formula) != 3L)
    stop_arg(sprintf("'formula' must be a formula with a response, such as %s", example))
  if (!is.data.frame(data)) stop_arg("'data' must be a data frame")
  if (!nrow(data)) stop_arg("'data' has no rows")
  refuse_specials(formula[[3L]], who, allowed)
  # Surv(), strata() and cluster() are found even when the survival package
  # is not attached.
  fe <- new.env(parent = environment(formula))
  fe$Surv <- survival::Surv
  fe$strata <- survival::strata
  fe$cluster <- survival::cluster
  environment(formula) <- fe
  mf <- withCallingHandlers(
    tryCatch(stats::model.frame(formula, data, na.action = stats::na.pass),
             error = function(e) stop_arg(sprintf("'formula' cannot be evaluated in 'data': %s",
                                                  conditionMessage(e)))),
    warning = function(w) stop_arg(sprintf("'formula': %s%s", conditionMessage(w), surv_hint)))
  penalised <- vapply(mf, function(v) inherits(v, "coxph.penalty"), logical(1))
  if (any(penalised))
    stop_arg(sprintf("'formula': the penalised term '%s' is not supported by %s(); remove it",
                     names(mf)[penalised][1L], who))
  tt <- stats::terms(mf)
  covariates <- if (attr(tt, "response") > 0) mf[-1L] else mf
  if (ncol(covariates)) check_missing_values(covariates)
  special <- special_terms(tt, c("strata", "cluster"))
  strata <- if (length(special$strata)) stratum_factor(mf[special$strata])
  cluster <- if (length(special$cluster)) {
    if (length(special$cluster) > 1L) stop_arg("'formula': give at most one cluster() term")
    mf[[special$cluster]]
  }
  drop <- special$terms
  covariate_terms <- if (length(drop)) stats::delete.response(tt)[-drop]
                     else stats::delete.response(tt)
  X <- stats::model.matrix(covariate_terms, mf)
  X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  check_covariates(X)
  list(frame = mf, response = stats::model.response(mf), X = X, strata = strata,
       cluster = cluster)
}

# Which variables (columns of the model frame) and which terms (positions in
# the right-hand side) are strata() or cluster() calls.  A special inside an
# interaction has no meaning here and is refused.
special_terms <- function(tt, names) {
  specials <- attr(stats::terms(stats::formula(tt), specials = names), "specials")
  labels <- attr(tt, "term.labels")
  vars <- lapply(names, function(s) specials[[s]])
  names(vars) <- names
  found <- unlist(vars)
  terms <- integer(0)
  if (length(found)) {
    var_names <- rownames(attr(tt, "factors"))[found]
    for (v in var_names) {
      in_terms <- which(attr(tt, "factors")[v, ] > 0)
      if (any(attr(tt, "order")[in_terms] > 1L))
        stop_arg(sprintf("'formula': '%s' cannot be part of an interaction", v))
      terms <- c(terms, in_terms)
    }
  }
  c(vars, list(terms = sort(unique(terms)), labels = labels))
}

# One factor from the strata() terms, its levels labelled as "g=a" (one
# variable) or "g=a, h=1" (several).
stratum_factor <- function(sv) {
  for (j in seq_along(sv)) {
    inner <- sub("^strata\\((.*)\\)$", "\\1", names(sv)[j])
    f <- factor(sv[[j]])
    # strata() labels its levels "g=a" itself; plain levels get the prefix
    prefix <- paste0(inner, "=")
    if (!grepl(",", inner) && !all(startsWith(levels(f), prefix)))
      levels(f) <- paste0(prefix, levels(f))
    sv[[j]] <- f
  }
  droplevels(interaction(sv, sep = "; ", lex.order = TRUE))
}

# Missing values in the variables of the right-hand side, the variable named.
check_missing_values <- function(values) {
  bad <- which(!stats::complete.cases(values))
  if (!length(bad)) return(invisible())
  vars <- names(values)[vapply(values, function(v) anyNA(v[bad[1L]]), logical(1))]
  stop_arg(sprintf("'data' has a missing value in '%s' (row %d)", vars[1L], bad[1L]))
}

# Covariates: finite numbers in every row, the column named when not.
check_covariates <- function(X) {
  bad <- which(!is.finite(X), arr.ind = TRUE)
  if (!length(bad)) return(invisible())
  r <- bad[1L, 1L]
  v <- X[r, bad[1L, 2L]]
  stop_arg(sprintf("'data' has a %s value in '%s' (row %d)",
                   if (is.na(v)) "missing" else "non-finite", colnames(X)[bad[1L, 2L]], r))
}

# The position in 'pairs' of the person of each data row.  With 'id' (a
# column name or one value per row) the rows are matched by it; without it by
# the row names of 'data' when they are the persons' names.  Never by
# position: a data frame sorted otherwise than the pair list would put one
# person's covariates with another's genotype.
data_persons <- function(id, data, pairs) {
  if (is.null(id)) {
    p <- match(rownames(data), pairs$persons)
    if (anyNA(p))
      stop_arg(sprintf("'id' is needed: the row names of 'data' are not the persons of 'pairs' (row %d is named '%s'); give 'id', a column of 'data' or one value per row naming its person",
                       which(is.na(p))[1L], rownames(data)[is.na(p)][1L]))
    return(p)
  }
  if (is.character(id) && length(id) == 1L && nrow(data) != 1L) {
    if (!id %in% names(data)) stop_arg(sprintf("'id': 'data' has no column '%s'", id))
    id <- data[[id]]
  }
  if (length(id) != nrow(data))
    stop_arg(sprintf("'id' must have one value per row of 'data' (%d), not %d",
                     nrow(data), length(id)))
  if (anyNA(id)) stop_arg(sprintf("'id' has a missing value (row %d)", which(is.na(id))[1L]))
  p <- match(as.character(id), pairs$persons)
  if (anyNA(p))
    stop_arg(sprintf("'id' value '%s' (row %d) is not a person of 'pairs'",
                     id[is.na(p)][1L], which(is.na(p))[1L]))
  p
}
