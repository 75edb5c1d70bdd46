# Starting values of a cumulative incidence fit given as a list: `A`, the
# time-varying coefficients at every grid time (a matrix, one row per grid
# time), and `gamma`, the constant effects.  The global score test starts the
# full model here from the fit without the tested terms.
cif_start_values <- function(start, px, ntimes) {
  A <- start$A
  unknown <- setdiff(names(start), c("A", "gamma"))
  if (length(unknown) || is.null(names(start)))
    stop_arg("'start' given as a list must have the elements 'A' and optionally 'gamma'")
  if (!is.numeric(A) || !is.matrix(A) || nrow(A) != ntimes || ncol(A) != px || any(!is.finite(A)))
    stop_arg(sprintf("'start$A' must be a finite %d x %d matrix (grid times x columns of x(h))",
                     ntimes, px))
  storage.mode(A) <- "double"
  attr(A, "gamma") <- start$gamma
  A
}

# The starting constant effects: zero, or the values of start$gamma.
cif_gamma_start <- function(gamma, pz) {
  if (is.null(gamma)) return(double(max(pz, 1)))
  if (!pz) stop_arg("'start$gamma' is given but the fit has no constant effects ('zdesign')")
  check_numeric_vector(gamma, "start$gamma", pz, recycle = FALSE)
}
