# Designs x(h) and z(h): R functions of (x, h), where x is the person's
# covariate row (named by the covariates) and h the pair as two 0-based
# haplotype numbers.  The library evaluates them through a call object in an
# environment in which it binds the variables "x", "z" and "h" for every
# person and pair; design_calls() builds both.

# The usual codings of one haplotype, by label.
hap_coding <- function(pairs, haplotype, coding) {
  check_hap_pairs(pairs)
  haplotype <- check_string(haplotype, "haplotype")
  k <- hap_number(pairs, haplotype)
  name <- sprintf("%s(%s)", coding, haplotype)
  count <- switch(coding,
                  dose = function(h) sum(h == k),
                  dominant = function(h) as.double(any(h == k)),
                  recessive = function(h) as.double(all(h == k)))
  f <- function(x, h) stats::setNames(count(h), name)
  attr(f, "coding") <- name
  f
}

#' @export
hap_additive <- function(pairs, haplotype) hap_coding(pairs, haplotype, "dose")

#' @export
hap_dominant <- function(pairs, haplotype) hap_coding(pairs, haplotype, "dominant")

#' @export
hap_recessive <- function(pairs, haplotype) hap_coding(pairs, haplotype, "recessive")

# Evaluates a design on every (covariate row, pair) combination, in R, so that
# a failing design or a wrong value is reported with the person and the pair
# before anything reaches the library.  rows: covariate matrix; pair_rows: for
# each combination the covariate row and the row of pairs$pairs.  Returns the
# values (one row per combination) with column names.
design_values <- function(fun, name, rows, pair_rows, pairs, person_of_row) {
  if (!is.function(fun)) stop_arg(sprintf("'%s' must be a function of (x, h)", name))
  labels <- pairs$haplotypes
  where <- function(r) {
    h <- pairs$pairs[pair_rows$pair[r], ]
    sprintf("person '%s' and pair (%s, %s)", pairs$persons[person_of_row[pair_rows$row[r]]],
            labels[h[1L] + 1L], labels[h[2L] + 1L])
  }
  cn <- colnames(rows)
  out <- NULL
  for (r in seq_along(pair_rows$row)) {
    x <- stats::setNames(rows[pair_rows$row[r], ], cn)
    h <- as.double(pairs$pairs[pair_rows$pair[r], ])
    v <- tryCatch(fun(x, h), error = function(e)
      stop_arg(sprintf("'%s' failed for %s: %s", name, where(r), conditionMessage(e))))
    if (!(is.numeric(v) || is.logical(v)) || is.factor(v))
      stop_arg(sprintf("'%s' must return numbers; it returned a %s for %s", name,
                       class(v)[1L], where(r)))
    if (is.null(out)) {
      if (!length(v)) stop_arg(sprintf("'%s' returned no value for %s", name, where(r)))
      out <- matrix(0, length(pair_rows$row), length(v))
      colnames(out) <- if (!is.null(names(v)) && all(nzchar(names(v)))) names(v)
                       else paste0(name, seq_along(v))
    }
    if (length(v) != ncol(out))
      stop_arg(sprintf("'%s' returned %d values for %s but %d for the first person and pair",
                       name, length(v), where(r), ncol(out)))
    if (any(!is.finite(v)))
      stop_arg(sprintf("'%s' returned a missing or non-finite value for %s", name, where(r)))
    out[r, ] <- v
  }
  out
}

# The call objects and the environment handed to the entries.  The entries
# bind "x", "z" (both the covariate row) and "h"; the wrappers restore the
# covariate names before calling the user's functions.
design_calls <- function(xfun, zfun, xnames) {
  env <- new.env(parent = baseenv())
  named <- function(fun) {
    force(fun)
    function(x, h) {
      x <- x[seq_along(xnames)]
      names(x) <- xnames
      as.double(fun(x, h))
    }
  }
  assign(".xdesign", named(xfun), envir = env)
  assign(".zdesign", named(zfun), envir = env)
  list(x = quote(.xdesign(x, h)), z = quote(.zdesign(z, h)), env = env)
}
