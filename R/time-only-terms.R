# Terms of z(h) that are functions of time only.  The estimating equation of
# beta compares, at each event time, the z(h) of the person with the event to
# the z(h) of everyone at risk, residualised on x(h) over the risk set.  A
# column with the same value for everyone at risk at each event time (a
# calendar period, a follow-up band after survSplit()) has a residual of zero
# at every event time: no score and no information, so its coefficient is not
# identified, and fitted anyway it leaves the information singular and every
# estimate at its start.  Such columns are refused before the fit, named.

# Relative size below which a residual sum of squares over a risk set is
# rounding: the at-risk sums come from differences of running sums over all
# rows, whose rounding is about 1e-16 times the number of rows.
time_only_tolerance <- 1e-8

# xtab, ztab: the designs tabulated on every (row, pair); row: the record of
# each (row, pair); start, stop, status: the records.
check_time_only_terms <- function(xtab, ztab, row, start, stop, status) {
  jumps <- sort(unique(stop[status == 1L]))
  if (is.null(ztab) || !ncol(ztab) || !length(jumps)) return(invisible())
  # Most columns vary within the largest risk sets (of records): only the
  # others need the sums at every event time.
  size <- findInterval(jumps, sort(start), left.open = TRUE) -
    findInterval(jumps, sort(stop), left.open = TRUE)
  t_start <- start[row]; t_stop <- stop[row]
  suspects <- seq_len(ncol(ztab))
  both <- cbind(xtab, ztab)
  for (t in jumps[utils::head(order(-size), 3L)]) {
    here <- which(t_start < t & t_stop >= t)
    varies <- clearly_varies(crossprod(both[here, , drop = FALSE]), ncol(xtab), suspects)
    doubt <- which(!varies)
    if (length(doubt)) {
      z <- ztab[here, suspects[doubt], drop = FALSE]
      res <- qr.resid(qr(xtab[here, , drop = FALSE]), z)
      varies[doubt] <- colSums(res^2) > time_only_tolerance * colSums(z^2)
    }
    suspects <- suspects[!varies]
    if (!length(suspects)) return(invisible())
  }
  z <- ztab[, suspects, drop = FALSE]
  # Adding a constant to z(h) changes no residual when x(h) spans the
  # constants (a baseline, or stratum indicators): centring then keeps the
  # running sums small against the spread of the column.
  if (qr(cbind(xtab, 1))$rank == qr(xtab)$rank) z <- sweep(z, 2L, colMeans(z))
  rss <- risk_set_residuals(xtab, z, t_start, t_stop, jumps)
  flat <- suspects[colSums(rss$rss > time_only_tolerance * rss$szz) == 0L]
  if (!length(flat)) return(invisible())
  names <- colnames(ztab)[flat]
  several <- length(flat) > 1L
  stop_arg(sprintf("hap_surv: %s %s %s the same value for everyone at risk at every event time (a function of time only, such as a calendar period or a follow-up band after survSplit(), or a value carried only by persons at risk at no event time), so %s no effect of %s own to estimate; drop %s from the formula or 'zdesign', or give the time dependence to the baseline through 'xdesign'",
                   if (several) "the terms" else "the term", quoted_names(names),
                   if (several) "take" else "takes",
                   if (several) "they have" else "it has", if (several) "their" else "its",
                   if (several) "them" else "it"))
}

# For the columns `zcols` of z, whether the residual on x keeps clearly more
# than the share time_only_tolerance of the column's sum of squares, judged
# from the cross-products G of (x, z) over the rows at risk (x in the first px
# columns): a share above 1e-3 with the columns of x far from dependence,
# where the rounding of the cross-products moves the share by far less than
# that.  FALSE where in doubt, for the decomposition to decide.
clearly_varies <- function(G, px, zcols) {
  ix <- seq_len(px)
  iz <- px + zcols
  if (!clearly_independent(G[ix, ix, drop = FALSE], 1e-3) || !all(is.finite(G)))
    return(rep(FALSE, length(zcols)))
  d <- diag(G)
  unit <- ifelse(d > 0, 1 / sqrt(d), 0)
  scaled <- G * outer(unit, unit)
  explained <- colSums(scaled[ix, iz, drop = FALSE] *
                         solve(scaled[ix, ix, drop = FALSE], scaled[ix, iz, drop = FALSE]))
  d[iz] > 0 & 1 - explained > 1e-3
}

# The residual sum of squares of each column of z on x over the (row, pair)
# combinations at risk at each jump time, and the sum of squares of z there
# (jump times x columns).  At-risk sums are running sums: over the rows that
# started before t minus over those that stopped before t.
risk_set_residuals <- function(x, z, t_start, t_stop, jumps) {
  px <- ncol(x); pz <- ncol(z)
  xx <- which(upper.tri(diag(px), diag = TRUE), arr.ind = TRUE)
  products <- cbind(x[, xx[, 1L]] * x[, xx[, 2L]],
                    x[, rep(seq_len(px), pz), drop = FALSE] * z[, rep(seq_len(pz), each = px)],
                    z^2)
  at_risk <- function(times) {
    o <- order(times)
    sums <- rbind(0, apply(products[o, , drop = FALSE], 2L, cumsum))
    sums[findInterval(jumps, times[o], left.open = TRUE) + 1L, , drop = FALSE]
  }
  S <- at_risk(t_start) - at_risk(t_stop)
  nxx <- nrow(xx)
  szz <- S[, nxx + px * pz + seq_len(pz), drop = FALSE]
  if (px == 1L) {
    sxx <- S[, 1L]
    explained <- S[, 1L + seq_len(pz), drop = FALSE]^2 / ifelse(sxx > 0, sxx, Inf)
    return(list(rss = szz - explained, szz = szz))
  }
  explained <- matrix(0, length(jumps), pz)
  for (s in seq_along(jumps)) {
    Sxx <- matrix(0, px, px)
    Sxx[xx] <- S[s, seq_len(nxx)]
    Sxx[xx[, 2:1, drop = FALSE]] <- S[s, seq_len(nxx)]
    Sxz <- matrix(S[s, nxx + seq_len(px * pz)], px, pz)
    e <- eigen(Sxx, symmetric = TRUE)
    keep <- e$values > max(e$values, 0) * 1e-12
    proj <- crossprod(e$vectors[, keep, drop = FALSE], Sxz)
    explained[s, ] <- colSums(proj^2 / e$values[keep])
  }
  list(rss = szz - explained, szz = szz)
}
