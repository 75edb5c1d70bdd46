# augment() for the survival fit, as broom's augment.coxph: the rows of the
# fitted data (or new data) with their predictions (.fitted, .se.fit) and,
# for the fitted rows of a fit with one row per person, the residuals
# (.resid).  Tables are tibbles when the tibble package is installed
# (cif_tibble(), shared with the competing-risks fits).

#' @export
augment.hap_surv <- function(x, data = NULL, newdata = NULL,
                             type.predict = c("lp", "risk", "expected"),
                             type.residuals = c("martingale", "dfbeta"), se_fit = FALSE, ...) {
  type.predict <- match.arg(type.predict)
  type.residuals <- match.arg(type.residuals)
  se_fit <- check_flag(se_fit, "se_fit")
  if (!is.null(newdata)) {
    if (type.predict == "expected")
      stop_arg("'type.predict': \"expected\" is given for the data of the fit only; leave out 'newdata'")
    pr <- predict(x, newdata, type = type.predict, se.fit = se_fit, ...)
    out <- newdata
    out$.fitted <- unname(if (se_fit) pr$fit else pr)
    if (se_fit) out$.se.fit <- unname(pr$se.fit)
    return(cif_tibble(out))
  }
  fr <- fitted_records(x)
  if (is.null(data)) {
    a <- x$args
    data <- subset_data(a$data, a$id, a$subset)$data
    if (!is.null(x$na.action)) data <- data[-x$na.action, , drop = FALSE]
  }
  if (nrow(data) != length(fr$names))
    stop_arg(sprintf("'data' must hold the %d rows the fit used (after 'subset' and 'na.action'), not %d",
                     length(fr$names), nrow(data)))
  one_row_each <- !anyDuplicated(fr$rec$local)
  if (type.predict == "expected" && !one_row_each)
    stop_arg("'type.predict': \"expected\" is per person, and the fit has several rows per person")
  pr <- predict(x, type = type.predict, se.fit = se_fit && type.predict != "expected")
  out <- data
  out$.fitted <- unname(if (is.list(pr)) pr$fit else pr)
  if (is.list(pr)) out$.se.fit <- unname(pr$se.fit)
  if (one_row_each) {
    person <- fr$sub$persons[fr$rec$local]
    res <- residuals(x, type = type.residuals)
    out$.resid <- if (is.matrix(res)) unname(res[person, , drop = FALSE]) else unname(res[person])
  }
  cif_tibble(out)
}
