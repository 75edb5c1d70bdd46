# Designs x(h) and z(h): R functions of (x, h), where x is the person's
# covariate row (named by the covariates) and h the pair as two 0-based
# haplotype numbers.  The library evaluates them through a call object in an
# environment in which it binds the variables "x", "z" and "h" for every
# person and pair; design_calls() builds both.

# The haplotype labels of the pair list whose designs design_values() is
# evaluating.  A helper below codes haplotypes by their numbers in the pair
# list it was built on; used with a list numbered otherwise it would code
# another haplotype without a word, so it checks the numbering against this.
design_context <- new.env(parent = emptyenv())

same_numbering <- function(built_on, helper) {
  now <- design_context$haplotypes
  if (!is.null(now) && !identical(now, built_on))
    stop(sprintf("%s was built on a pair list with other haplotype numbers (haplotypes %s) than the 'pairs' of this fit (%s): build it on the fit's 'pairs'",
                 helper, paste(built_on, collapse = ", "), paste(now, collapse = ", ")),
         call. = FALSE)
}

# The usual codings of one haplotype, by label.  checked: `pairs` has been
# checked by the caller.
hap_coding <- function(pairs, haplotype, coding, checked = FALSE) {
  if (!checked) check_hap_pairs(pairs)
  haplotype <- check_string(haplotype, "haplotype")
  k <- hap_number(pairs, haplotype)
  name <- sprintf("%s(%s)", coding, haplotype)
  labels <- pairs$haplotypes
  count <- switch(coding,
                  dose = function(h) sum(h == k),
                  dominant = function(h) as.double(any(h == k)),
                  recessive = function(h) as.double(all(h == k)))
  f <- function(x, h) {
    same_numbering(labels, name)
    stats::setNames(count(h), name)
  }
  attr(f, "coding") <- name
  tabulated_coding(f, coding, list(k), labels)
}

# Marks a coding of groups of haplotypes (haplotype numbers, one group per
# value) so that builtin_design_values() tabulates it without calling it:
# count "dose", "dominant" or "recessive"; labels: the haplotypes of the pair
# list the numbers belong to.
tabulated_coding <- function(f, count, groups, labels) {
  attr(f, "count") <- count
  attr(f, "haplotype_groups") <- groups
  attr(f, "haplotypes") <- labels
  f
}

#' @export
hap_additive <- function(pairs, haplotype) hap_coding(pairs, haplotype, "dose")

#' @export
hap_dominant <- function(pairs, haplotype) hap_coding(pairs, haplotype, "dominant")

#' @export
hap_recessive <- function(pairs, haplotype) hap_coding(pairs, haplotype, "recessive")

# The constant-effect design built from `haplotype =` and `coding =`: the
# coded copies of the haplotype (or of every haplotype but the reference,
# for "all") followed by the covariate row of the formula.  The fits call it
# with pairs they have checked.
haplotype_zdesign <- function(pairs, haplotype, coding) {
  code <- if (identical(haplotype, "all")) hap_all(pairs, coding = coding)
          else hap_coding(pairs, haplotype, c(additive = "dose", dominant = "dominant",
                                              recessive = "recessive")[[coding]], checked = TRUE)
  zdesign <- function(x, h) c(code(x, h), x)
  attr(zdesign, "pooled") <- attr(code, "pooled")
  # tabulated at once, without calling the coding
  attr(zdesign, "design_table") <- list(code = code, covariates = TRUE)
  zdesign
}

# Every combination a design is evaluated on: each covariate row with every
# pair of its person or, for matched couples, with every (donor pair, patient
# pair) of the couple's list, donor pair outermost as the matched entries run
# them.  Returned as rows of the covariate matrix and rows of pairs$pairs
# (`pair`, and `patient` when matched).
design_combos <- function(person_of_row, pairs, matched = FALSE) {
  first <- cumsum(pairs$npairs) - pairs$npairs
  m <- pairs$npairs[person_of_row]
  if (!matched) {
    row <- rep(seq_along(person_of_row), m)
    return(list(row = row, pair = first[person_of_row[row]] + sequence(m)))
  }
  row <- rep(seq_along(person_of_row), m^2)
  j <- sequence(m^2) - 1L
  k <- m[row]
  base <- first[person_of_row[row]]
  list(row = row, pair = base + j %/% k + 1L, patient = base + j %% k + 1L)
}

# Evaluates a design on every combination, in R, so that a failing design or a
# wrong value is reported with the person (couple) and the pairs before
# anything reaches the library.  rows: covariate matrix; person_of_row: the
# person of each covariate row.  Returns the values (one row per combination)
# with column names.  The design is called once per combination; its values
# are checked together afterwards, and the first combination at fault (or
# that failed) is the one reported.
design_values <- function(fun, name, rows, combos, pairs, person_of_row) {
  matched <- !is.null(combos$patient)
  if (!is.function(fun))
    stop_arg(sprintf("'%s' must be a function of %s", name,
                     if (matched) "(x, hd, hp)" else "(x, h)"))
  lab <- function(k) paste(pairs$haplotypes[pairs$pairs[k, ] + 1L], collapse = ", ")
  where <- function(r) {
    who <- pairs$persons[person_of_row[combos$row[r]]]
    if (matched) sprintf("couple '%s', donor pair (%s) and patient pair (%s)", who,
                         lab(combos$pair[r]), lab(combos$patient[r]))
    else sprintf("person '%s' and pair (%s)", who, lab(combos$pair[r]))
  }
  cn <- colnames(rows)
  outer <- design_context$haplotypes
  design_context$haplotypes <- pairs$haplotypes
  on.exit(design_context$haplotypes <- outer)
  # the arguments of every call, built once per covariate row and per pair
  xs <- lapply(seq_len(nrow(rows)), function(i) stats::setNames(rows[i, ], cn))
  H <- matrix(as.double(pairs$pairs), ncol = 2L)
  N <- length(combos$row)
  vals <- vector("list", N)
  r <- 0L
  failure <- tryCatch({
    # (vals[r] <- list(v), not vals[[r]] <- v: a NULL value must stay in its place)
    if (matched) for (r in seq_len(N))
      vals[r] <- list(fun(xs[[combos$row[r]]], H[combos$pair[r], ], H[combos$patient[r], ]))
    else for (r in seq_len(N)) vals[r] <- list(fun(xs[[combos$row[r]]], H[combos$pair[r], ]))
    NULL
  }, error = function(e) e)
  done <- if (is.null(failure)) N else r - 1L
  check_design_values(vals[seq_len(done)], name, where, matched)
  if (!is.null(failure))
    stop_arg(sprintf("'%s' failed for %s: %s%s", name, where(r), conditionMessage(failure),
                     covariate_hint(failure, cn)))
  first <- vals[[1L]]
  out <- matrix(as.double(unlist(vals, use.names = FALSE)), N, length(first), byrow = TRUE)
  colnames(out) <- if (!is.null(names(first)) && all(nzchar(names(first)))) names(first)
                   else paste0(name, seq_along(first))
  out
}

# The values a design returned, in combination order: numbers, the same
# number of them each time (at least one), all finite.  Stops at the first
# combination at fault.
check_design_values <- function(vals, name, where, matched) {
  if (!length(vals)) return(invisible())
  numeric <- (vapply(vals, is.numeric, NA) | vapply(vals, is.logical, NA)) &
    !vapply(vals, is.factor, NA)
  len <- lengths(vals)
  finite <- rep(TRUE, length(vals))
  v <- unlist(vals[numeric], use.names = FALSE)
  finite[unique(rep(which(numeric), len[numeric])[!is.finite(v)])] <- FALSE
  bad <- !numeric | len != len[1L] | !finite | (len[1L] == 0L)
  if (!any(bad)) return(invisible())
  r <- which(bad)[1L]
  if (!numeric[r])
    stop_arg(sprintf("'%s' must return numbers; it returned a %s for %s", name,
                     class(vals[[r]])[1L], where(r)))
  if (!len[1L]) stop_arg(sprintf("'%s' returned no value for %s", name, where(1L)))
  if (len[r] != len[1L])
    stop_arg(sprintf("'%s' returned %d values for %s but %d for the first %s", name, len[r],
                     where(r), len[1L], if (matched) "couple" else "person and pair"))
  stop_arg(sprintf("'%s' returned a missing or non-finite value for %s", name, where(r)))
}

# A design that asks x for a covariate it does not hold fails deep inside R
# ("subscript out of bounds"): say what x holds.
covariate_hint <- function(e, covariates) {
  if (!grepl("subscript out of bounds", conditionMessage(e), fixed = TRUE)) return("")
  if (!length(covariates))
    return("; x holds no covariates: name them on the right side of 'formula'")
  sprintf("; x holds the covariates %s (the right side of 'formula')",
          paste0("'", covariates, "'", collapse = ", "))
}

# The call objects and the environment handed to the entries.  The entries
# bind "x", "z" (both the covariate row) and "h", or for matched couples "hd"
# and "hp" in place of "h"; the wrappers restore the covariate names before
# calling the user's functions.
design_calls <- function(xfun, zfun, xnames, matched = FALSE) {
  env <- new.env(parent = baseenv())
  # An error of the user's function is marked with the design's name, so that
  # the fit can report it with the person and pair (with_entry_conditions()).
  named <- function(fun, name) {
    force(fun)
    strip <- function(x) stats::setNames(x[seq_along(xnames)], xnames)
    marked <- function(e)
      stop(structure(class = c("quorvane_design_error", "error", "condition"),
                     list(message = conditionMessage(e), call = NULL, design = name)))
    if (matched) function(x, hd, hp) tryCatch(as.double(fun(strip(x), hd, hp)), error = marked)
    else function(x, h) tryCatch(as.double(fun(strip(x), h)), error = marked)
  }
  assign(".xdesign", named(xfun, "xdesign"), envir = env)
  assign(".zdesign", named(zfun, "zdesign"), envir = env)
  if (matched) list(x = quote(.xdesign(x, hd, hp)), z = quote(.zdesign(z, hd, hp)), env = env)
  else list(x = quote(.xdesign(x, h)), z = quote(.zdesign(z, h)), env = env)
}

# Design helpers for matched donor/patient couples.  A matched design is a
# function of (x, hd, hp): the covariate row and the donor's and the patient's
# pair as two 0-based haplotype numbers each.  Like hap_additive() and its
# kin, a helper takes the pairs object and haplotype labels and returns such a
# function, with a named value.

# Mismatch between donor and patient: "donor", the donor carries a haplotype
# (or the given one) that the patient does not; "patient", the reverse;
# "either", one of the two.  Carrying is presence, whatever the copy number.
hap_mismatch <- function(pairs, haplotype = NULL, direction = c("either", "donor", "patient")) {
  check_hap_pairs(pairs)
  direction <- cif_choice(direction, "direction", c("either", "donor", "patient"))
  k <- if (is.null(haplotype)) NULL else hap_number(pairs, check_string(haplotype, "haplotype"))
  name <- sprintf("mismatch%s(%s)", if (direction == "either") "" else paste0("_", direction),
                  if (is.null(k)) "pair" else haplotype)
  lacks <- if (is.null(k)) function(a, b) any(!a %in% b)
           else function(a, b) any(a == k) && !any(b == k)
  labels <- pairs$haplotypes
  f <- function(x, hd, hp) {
    if (!is.null(k)) same_numbering(labels, name)
    donor <- lacks(hd, hp)
    patient <- lacks(hp, hd)
    v <- switch(direction, either = donor || patient, donor = donor, patient = patient)
    stats::setNames(as.double(v), name)
  }
  attr(f, "coding") <- name
  f
}
