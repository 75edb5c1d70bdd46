# Stratified baselines for hap_surv(): strata(g) in the formula gives each
# stratum its own cumulative coefficients A_s(t), with beta and the haplotype
# parameters shared.  In the hazard x(h)'dA(t) exp(z(h)'beta) that is the x
# design multiplied out by the stratum indicators: the design of a record in
# stratum s holds x(h) in the block of columns of stratum s and zeros
# elsewhere, so each stratum's increments are fitted on its own risk set.
#
# The entries see the stratum as one more (last) column of the covariate rows;
# the user's designs never see it.

stratum_column <- ".stratum"

# designs: the evaluated designs of surv_designs(); rec: the records with
# their stratum factor.  Returns the designs and the records to fit with.
stratify <- function(designs, rec) {
  lev <- levels(rec$strata)
  S <- length(lev)
  p <- ncol(designs$x)
  k <- ncol(rec$X)
  xfun <- designs$xfun
  zfun <- designs$zfun
  covariates <- function(x) x[seq_len(k)]
  spread <- function(v, s) {
    out <- numeric(S * length(v))
    out[(s - 1L) * length(v) + seq_along(v)] <- v
    out
  }
  designs$xfun <- function(x, ...) spread(xfun(covariates(x), ...), x[[k + 1L]])
  designs$zfun <- function(x, ...) zfun(covariates(x), ...)
  names_x <- paste0(rep(colnames(designs$x), S), ":", rep(lev, each = p))
  designs$x <- matrix(0, 0, S * p, dimnames = list(NULL, names_x))
  if (!is.null(designs$xtab)) {
    stratum <- as.integer(rec$strata)[designs$combos$row]
    tab <- matrix(0, nrow(designs$xtab), S * p, dimnames = list(NULL, names_x))
    for (s in seq_len(S)) {
      here <- stratum == s
      tab[here, (s - 1L) * p + seq_len(p)] <- designs$xtab[here, , drop = FALSE]
    }
    designs$xtab <- tab
  }
  X <- cbind(rec$X, as.double(rec$strata))
  colnames(X) <- c(colnames(rec$X), stratum_column)
  rec$X <- X
  rec$covnames <- colnames(X)
  list(designs = designs, rec = rec)
}
