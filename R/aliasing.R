# Aliased designs.  A column of x(h) that is, over every (row, pair), a linear
# combination of the other columns (or zero) has no cumulative coefficient of
# its own; a column of z(h) in the span of x(h) and the other z(h) columns has
# no coefficient either: the fits residualise z(h) on x(h), so its score and
# information vanish (a constant z(h) against the baseline, a covariate
# repeated in both designs, two copies of one coding).  Fitted anyway, such a
# design ends in a singular matrix and estimates that mean nothing, so it is
# refused before the fit, with the columns named.

# The columns of M that depend linearly on columns before them.  Each column
# is scaled to unit length first, so the rank tolerance is relative to its
# own size.  The decomposition takes the columns in order and sets a column
# aside by what precedes it alone, so the columns of M found here among its
# first k are those found in M[, 1:k].
aliased_columns <- function(M) {
  if (!ncol(M)) return(integer(0))
  if (clearly_independent(crossprod(M), 1e-6)) return(integer(0))
  len <- sqrt(colSums(M^2))
  zero <- which(len == 0)
  q <- qr(M / rep(ifelse(len > 0, len, 1), each = nrow(M)), tol = 1e-7)
  sort(unique(c(zero, q$pivot[seq_len(ncol(M)) > q$rank])))
}

# Whether columns with cross-products G are far from any linear dependence:
# the smallest eigenvalue of their cross-products scaled to unit column
# length above `bound`.  Then each column keeps more than sqrt(bound) of its
# length off the span of the others, far beyond the rounding of G, and a
# decomposition of the columns themselves would set none of them aside.
# Columns in doubt (or with a zero or overflowing sum) get FALSE.
clearly_independent <- function(G, bound) {
  d <- diag(G)
  if (!all(is.finite(G)) || !all(d > 0)) return(FALSE)
  scaled <- G / sqrt(outer(d, d))
  min(eigen(scaled, symmetric = TRUE, only.values = TRUE)$values) > bound
}

quoted_names <- function(x) paste0("'", x, "'", collapse = ", ")

# x, z: the designs tabulated on every (row, pair) of the fit, one column per
# coefficient; z may be NULL (no constant effects).
check_aliasing <- function(x, z, xname = "xdesign", zname = "zdesign") {
  joint <- !is.null(z) && ncol(z) > 0L
  aliased <- aliased_columns(if (joint) cbind(x, z) else x)
  ax <- aliased[aliased <= ncol(x)]
  if (length(ax))
    stop_arg(sprintf("'%s': column(s) %s aliased: over every row and pair %s zero or a linear combination of the other columns, so %s no cumulative coefficient of %s own; drop or recode %s",
                     xname, quoted_names(colnames(x)[ax]), if (length(ax) > 1L) "they are" else "it is",
                     if (length(ax) > 1L) "they have" else "it has",
                     if (length(ax) > 1L) "their" else "its", if (length(ax) > 1L) "them" else "it"))
  if (!joint) return(invisible())
  az <- aliased[aliased > ncol(x)] - ncol(x)
  if (length(az))
    stop_arg(sprintf("'%s': column(s) %s aliased: over every row and pair %s a linear combination of the columns of '%s' (a constant, a covariate also in '%s') or of the other columns of '%s', so %s not identified; drop or recode %s",
                     zname, quoted_names(colnames(z)[az]), if (length(az) > 1L) "they are" else "it is",
                     xname, xname, zname,
                     if (length(az) > 1L) "their coefficients are" else "its coefficient is",
                     if (length(az) > 1L) "them" else "it"))
  invisible()
}
