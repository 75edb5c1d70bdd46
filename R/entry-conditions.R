# What a fit entry says, as R conditions.  The library prints its numerical
# failures (a matrix it could not invert, a score with missing values) and goes
# on with zeros in their place; a user reading the printed numbers later would
# never know.  The fits run their entry through with_entry_conditions(), which
# turns those lines into one warning and passes the rest of the printed text
# (the traces asked for) on to the console once the entry has returned.  An
# error while the library evaluates a design (the user's function failed, or
# returned a missing or non-finite value) stops with the design, the person
# and the pair.

failure_line <- "^ ?(Error in invert|Inversion, unstable|non-invertible design|missing values in)"

# expr: the entry call (evaluated here); who: the fit's name for messages;
# env: the environment the designs are evaluated in; site: a function of
# that environment naming the person and pair bound last; reported: patterns
# of failure lines the caller reports itself.
with_entry_conditions <- function(expr, who, env, site, reported = character(0)) {
  printed <- character(0)
  con <- textConnection("printed", "w", local = TRUE)
  sink(con)
  sinking <- TRUE
  restore <- function() if (sinking) {
    sink()
    close(con)
    sinking <<- FALSE
  }
  on.exit(restore())
  out <- tryCatch(expr, error = function(e) e)
  restore()
  failed <- grepl(failure_line, printed)
  if (any(!failed)) cat(printed[!failed], sep = "\n")
  if (inherits(out, "error")) stop_arg(entry_error(out, env, site, who))
  # A reported line, and the inversion failure printed just before it (its
  # cause), are the caller's to report.
  for (p in reported) {
    own <- which(grepl(p, printed))
    cause <- own - 1L
    cause <- cause[cause >= 1L & grepl("^ ?(Error in invert|Inversion, unstable)", printed[cause])]
    failed[c(own, cause)] <- FALSE
  }
  if (any(failed)) {
    lines <- trimws(printed[failed])
    warning(sprintf("%s: %d numerical failure%s during the fit (first: \"%s\"): a matrix that had to be inverted was singular or nearly so, and the library went on with zeros in its place, so the estimates that depend on it are not reliable; look for design columns carried by very few persons at risk, or fix the frequencies",
                    who, length(lines), if (length(lines) > 1L) "s" else "", lines[1L]),
            call. = FALSE)
  }
  out
}

# The message of an error raised while the entry ran.  A design failure (from
# the R side of a design call, or the library's check of its values) names
# the design, the person and the pair; any other error passes unchanged.
entry_error <- function(e, env, site, who) {
  msg <- conditionMessage(e)
  design <- if (inherits(e, "quorvane_design_error")) e$design else {
    m <- regmatches(msg, regexec("^design '\\.?([A-Za-z_]+)' (.*)$", msg))[[1L]]
    if (length(m)) {
      msg <- m[3L]
      m[2L]
    }
  }
  if (is.null(design)) return(sprintf("%s: %s", who, msg))
  sprintf("'%s' failed during the fit for %s: %s", design, site(env), msg)
}

# The person and pair of the last design evaluation: the rows of X equal to
# the covariate row bound last, and among their persons those whose list has
# the pair(s) bound last.  rows_person: the person (position in pairs) of each
# row of X.
last_design_site <- function(env, X, rows_person, pairs, matched) {
  x <- env$x
  if (is.null(x)) return("an unknown person")
  X <- matrix(as.double(X), nrow(X))
  same <- if (length(x) == ncol(X)) rowSums(abs(sweep(X, 2L, as.double(x)))) == 0 else FALSE
  candidates <- unique(rows_person[which(same)])
  first <- cumsum(pairs$npairs) - pairs$npairs
  listed <- function(i, h) {
    rows <- pairs$pairs[first[i] + seq_len(pairs$npairs[i]), , drop = FALSE]
    any(rows[, 1L] == h[1L] & rows[, 2L] == h[2L])
  }
  label <- function(h) sprintf("(%s)", paste(pairs$haplotypes[h + 1L], collapse = ", "))
  if (matched) {
    hd <- env$hd; hp <- env$hp
    who <- Filter(function(i) listed(i, hd) && listed(i, hp), candidates)
    pair_text <- sprintf("donor pair %s and patient pair %s", label(hd), label(hp))
    unit <- "couple"
  } else {
    h <- env$h
    who <- Filter(function(i) listed(i, h), candidates)
    pair_text <- sprintf("pair %s", label(h))
    unit <- "person"
  }
  if (!length(who)) return(pair_text)
  others <- if (length(who) > 1L) sprintf(" (or one of %d others with the same covariates)",
                                          length(who) - 1L) else ""
  sprintf("%s '%s'%s, %s", unit, pairs$persons[who[1L]], others, pair_text)
}

# Standard errors from variances the entry returned.  A variance of exactly 0
# (or negative, or not finite) for an estimated parameter means the
# information was singular and the library put zeros in the inverse: the
# standard error is NA, with a warning that names the parameters.
standard_errors <- function(v, labels, who) {
  bad <- !is.finite(v) | v <= 0
  if (any(bad))
    warning(sprintf("%s: the variance of %s is zero or undefined (a singular information matrix), so %s standard error%s NA; the parameter%s may not be identified by these data",
                    who, quoted_names(labels[bad]), if (sum(bad) > 1L) "their" else "its",
                    if (sum(bad) > 1L) "s are" else " is", if (sum(bad) > 1L) "s" else ""),
            call. = FALSE)
  ifelse(bad, NA_real_, sqrt(pmax(v, 0)))
}
