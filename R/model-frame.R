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
# warning: here that is an error).  keep_missing: rows with a missing value
# are kept, marked in `incomplete`, for the caller's na.action; otherwise a
# missing value is an error naming the variable.
model_data <- function(formula, data, who, example, allowed = character(0), surv_hint = "",
                       keep_missing = FALSE) {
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
  incomplete <- !stats::complete.cases(mf)
  if (ncol(covariates) && !keep_missing) check_missing_values(covariates)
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
  check_covariates(X, if (keep_missing) which(incomplete))
  list(frame = mf, response = stats::model.response(mf), X = X, strata = strata,
       cluster = cluster, incomplete = incomplete)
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

# Covariates: finite numbers in every row (but the rows `skip`), the column
# named when not.
check_covariates <- function(X, skip = NULL) {
  ok <- is.finite(X)
  if (!is.null(skip)) ok[skip, ] <- TRUE
  if (all(ok)) return(invisible())
  bad <- which(!ok, arr.ind = TRUE)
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

# The rows of `data` that `subset` selects (an expression evaluated in the
# data, then where the fit was called, as model.frame() does; NA selects
# nothing), as row numbers; NULL for all rows.
subset_rows <- function(expr, data, env) {
  if (is.null(expr) || !is.data.frame(data)) return(NULL)
  rows <- tryCatch(eval(expr, data, env), error = function(e)
    stop_arg(sprintf("'subset' cannot be evaluated in 'data': %s", conditionMessage(e))))
  if (is.null(rows)) return(NULL)
  if (is.logical(rows)) {
    if (length(rows) != nrow(data))
      stop_arg(sprintf("'subset' must have one value per row of 'data' (%d), not %d",
                       nrow(data), length(rows)))
    rows <- which(rows)
  } else if (!is.numeric(rows) || anyNA(rows) || any(rows < 1 | rows > nrow(data) | rows != round(rows))) {
    stop_arg("'subset' must be a logical condition on the rows of 'data' or row numbers")
  }
  if (!length(rows)) stop_arg("'subset' selects no row of 'data'")
  as.integer(rows)
}

# The rows of `data` and the `id` values that `subset` keeps.
subset_data <- function(data, id, rows) {
  if (is.null(rows)) return(list(data = data, id = id))
  if (!is.null(id) && !(is.character(id) && length(id) == 1L && nrow(data) != 1L) &&
      length(id) == nrow(data))
    id <- id[rows]
  list(data = data[rows, , drop = FALSE], id = id)
}

# na.action as a rule: "omit" (na.omit, the default: a person with a missing
# value in any of their rows is left out whole, with all their rows and their
# pair list) or "fail" (na.fail: a missing value is an error).
na_rule <- function(na.action) {
  if (is.character(na.action) && length(na.action) == 1L)
    na.action <- tryCatch(get(na.action, mode = "function", envir = asNamespace("stats")),
                          error = function(e) NULL)
  if (identical(na.action, stats::na.omit)) return("omit")
  if (identical(na.action, stats::na.fail)) return("fail")
  stop_arg("'na.action' must be na.omit (leave out the persons with missing values) or na.fail (stop at a missing value)")
}

# The rows to leave out for missing values: every row of a person with a
# missing value in any of their rows.  Returned as an "omit" object (the row
# numbers, named by the row names) with the persons' names in "persons", as
# na.omit() marks what it dropped; NULL when nothing is dropped.
omitted_rows <- function(incomplete, person, row_names, person_names) {
  if (!any(incomplete)) return(NULL)
  gone <- unique(person[incomplete])
  rows <- which(person %in% gone)
  structure(stats::setNames(rows, row_names[rows]), class = "omit",
            persons = person_names[sort(gone)])
}

print_omitted <- function(omitted) {
  if (is.null(omitted)) return(invisible())
  who <- attr(omitted, "persons")
  cat(sprintf("%d %s left out for missing values (%d %s of 'data'): %s\n", length(who),
              if (length(who) == 1L) "person" else "persons", length(omitted),
              if (length(omitted) == 1L) "row" else "rows",
              paste0(paste(utils::head(who, 5L), collapse = ", "),
                     if (length(who) > 5L) ", ..." else "")))
}
