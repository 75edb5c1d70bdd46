# Predictions for the data a survival fit was made on, as predict.coxph()
# gives them without new data: one value per data row the fit used.  A row's
# pair is not observed, so its linear predictor is the mean of z(h)'beta over
# the person's compatible pairs, weighed by their probabilities under the
# fitted frequencies (f_a f_b (1 - F), f_a^2 (1 - F) + f_a F for a = b, F the
# inbreeding coefficient); its relative risk the mean of exp(z(h)'beta).  The
# expected number of events is the person's compensator (events minus the
# martingale residual).

# The rows of the fitted data with their pairs and designs: the fit's own
# selection (subset, then na.action) made again from its arguments.
fitted_records <- function(object) {
  if (isTRUE(object$matched)) stop_arg("predictions are not available for matched donor/patient fits")
  a <- object$args
  kept <- subset_data(a$data, a$id, a$subset)
  na <- if (is.null(a$na.action)) "fail" else na_rule(a$na.action)
  rec <- survival_records(a$formula, kept$data, a$pairs, kept$id, na)
  names <- rownames(kept$data)
  if (!is.null(rec$omitted)) names <- names[-rec$omitted]
  sub <- subset_pairs(a$pairs, rec$persons)
  combos <- design_combos(rec$local, sub)
  check_design_objects(object$design_fun$z, "zdesign")
  Z <- design_table_values(object$design_fun$z, "zdesign", rec$X, combos, sub, rec$local)
  if (!identical(colnames(Z), object$znames))
    stop_arg("predict() without 'newdata' needs the relative-risk design of the fit; it was not found")
  h <- sub$pairs[combos$pair, , drop = FALSE] + 1L
  f <- object$freq
  F <- check_inbreeding(a$inbreed, length(a$pairs$npairs))[rec$persons][rec$local[combos$row]]
  w <- ifelse(h[, 1L] == h[, 2L], f[h[, 1L]]^2 * (1 - F) + f[h[, 1L]] * F,
              f[h[, 1L]] * f[h[, 2L]] * (1 - F))
  w <- w / rowsum(w, combos$row, reorder = TRUE)[combos$row]
  list(rec = rec, sub = sub, row = combos$row, Z = Z, weight = w, names = names)
}

fitted_predictions <- function(object, type, se.fit, reference) {
  fr <- fitted_records(object)
  if (type == "expected") {
    if (se.fit) stop_arg("'se.fit' is not available for type = \"expected\"")
    expected <- stats::setNames(rowsum(fr$rec$status, fr$rec$local, reorder = TRUE)[, 1L] -
                                  residuals(object, type = "martingale")[fr$sub$persons],
                                fr$sub$persons)
    # one row per person: in the order of the rows of the data
    if (length(fr$rec$local) == length(expected))
      return(stats::setNames(unname(expected[fr$rec$local]), fr$names))
    return(expected)
  }
  beta <- coef(object)
  by_row <- function(v) rowsum(fr$weight * v, fr$row, reorder = TRUE)[, 1L]
  lp <- by_row(drop(fr$Z %*% beta))
  Zbar <- rowsum(fr$weight * fr$Z, fr$row, reorder = TRUE)
  centre <- if (reference == "sample") mean(lp) else 0
  if (reference == "sample") Zbar <- sweep(Zbar, 2L, colMeans(Zbar))
  fit <- if (type == "lp") lp - centre else by_row(exp(drop(fr$Z %*% beta))) / exp(centre)
  fit <- stats::setNames(fit, fr$names)
  if (!se.fit) return(fit)
  se <- sqrt(pmax(rowSums((Zbar %*% vcov(object)) * Zbar), 0))
  list(fit = fit, se.fit = stats::setNames(if (type == "lp") se else fit * se, fr$names))
}
