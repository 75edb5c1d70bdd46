# What a fit entry says, as R conditions.  The fits call the entries that keep
# a report (haplosurvdesExt and the other ...Ext entries): the entry records
# whether it converged and every numerical failure (a matrix it could not
# invert, a score with missing values, after which it went on with zeros in
# their place) in two arrays, and prints nothing but the traces asked for.
# with_entry_conditions() turns the report into one warning per cause, naming
# the parameter, the time and the cause.  An error while the library
# evaluates a design (the user's function failed, or returned a missing or
# non-finite value) stops with the design, the person and the pair.

# The report's layout (src/toolkit/fit_report.h).
report_size <- c(ints = 24L, values = 8L)
report_stages <- c(time = 0L, step = 1L, final = 2L)
# Status bits of the parts of the variances a fit left out (LeftOut), and
# the most grid times whose propagation table the matched simple entry's
# fixed store holds (the square root of its slots).
left_out_baseline_martingale <- 4L
matched_store_times <- 5000L

# The two report arrays an ...Ext entry takes after its other arguments.
report_arguments <- function()
  list(report = integer(report_size[["ints"]]), report_values = double(report_size[["values"]]))

# The causes of a failure, by code.
failure_cause <- function(code, rcond) {
  switch(as.character(code),
         "1" = "the matrix is singular (an exactly zero pivot)",
         "2" = "the condition of the matrix could not be estimated (LAPACK dgecon failed)",
         "3" = sprintf("the matrix is ill-conditioned (reciprocal condition %.2g, below 1e-7)", rcond),
         "4" = "the inverse could not be formed from its factors (LAPACK dgetri failed)",
         "5" = "the inverse has elements above 1e14",
         "6" = "the score has missing values",
         "7" = "the design is not invertible there",
         "8" = "the step has missing values",
         sprintf("failure code %s", code))
}

# The report of a .C result as a list: status, iterations, converged (the
# engine's own test), the criterion's last value and bound, the grid times
# not converged, and per stage the count of failures and the first one.
read_fit_report <- function(out) {
  r <- out$report
  v <- out$report_values
  stage <- function(k) {
    at <- 6L + 6L * k
    list(count = r[at + 1L], cause = r[at + 2L], time = r[at + 3L], parameter = r[at + 4L],
         iteration = r[at + 5L], info = r[at + 6L], rcond = v[3L + 2L * k],
         time_value = v[4L + 2L * k])
  }
  list(status = r[1L], iterations = r[2L], converged = r[3L] == 1L, converged_at = r[4L],
       baseline_martingale_left_out = bitwAnd(r[1L], left_out_baseline_martingale) != 0L,
       unconverged_times = r[5L], first_unconverged = r[6L], criterion = v[1L], bound = v[2L],
       stages = lapply(report_stages, stage))
}

# expr: the entry call (evaluated here); who: the fit's name for messages;
# env: the environment the designs are evaluated in; site: a function of
# that environment naming the person and pair bound last; explain: how to
# word the report (see warn_fit_report()).  The result carries the report
# as `fit_report`.
with_entry_conditions <- function(expr, who, env, site, explain) {
  explained$zero_variance <- FALSE
  out <- tryCatch(expr, error = function(e) e)
  if (inherits(out, "error")) stop_arg(entry_error(out, env, site, who))
  out$fit_report <- read_fit_report(out)
  warn_fit_report(out$fit_report, who, explain)
  out
}

# One warning per cause.  explain: time_params, step_params (the names of
# the parameters of the per-time solves and of the steps), times (the entry's
# grid), time_what (what went wrong in a per-time solve; a string, or a
# function of the first failure), time_unit ("event time", "grid time";
# counted_over_passes: the count adds up the failures of every pass),
# time_after (what follows from it; the same), maxiter, criterion (what the convergence
# test measures), advice (what to try when not converged) and by_grid_time
# (the convergence test is per grid time).
warn_fit_report <- function(report, who, explain) {
  name_of <- function(names, k) if (k >= 0L && k < length(names))
    sprintf(", for '%s'", names[k + 1L]) else ""
  at_time <- function(st) if (st$time >= 0L) sprintf(" at time %s", format(st$time_value)) else ""
  st <- report$stages$time
  if (st$count > 0L) {
    what <- if (is.function(explain$time_what)) explain$time_what(st) else explain$time_what
    # a count that adds up every pass's failures can pass the number of
    # grid times: it is given as such
    counted <- if (isTRUE(explain$counted_over_passes))
      sprintf("%d time%s over the fit's iterations", st$count, if (st$count > 1L) "s" else "")
    else sprintf("at %d %s%s", st$count, explain$time_unit, if (st$count > 1L) "s" else "")
    warning(sprintf("%s: %s %s (first%s%s: %s); %s", who, what, counted, at_time(st),
                    name_of(explain$time_params, st$parameter),
                    failure_cause(st$cause, st$rcond),
                    if (is.function(explain$time_after)) explain$time_after(st) else explain$time_after),
            call. = FALSE)
  }
  detail <- if (isTRUE(explain$by_grid_time))
    sprintf(" at %d grid time%s (first at time %s; last step sum %.3g, above %.3g)",
            report$unconverged_times, if (report$unconverged_times > 1L) "s" else "",
            format(explain$times[report$first_unconverged + 1L]), report$criterion, report$bound)
  else sprintf(" (%s %.3g at the last, above the bound %.3g)", explain$criterion,
               report$criterion, report$bound)
  # A step matrix that could not be inverted: one warning with all that
  # follows from it (no step, no variances, no convergence).
  step <- report$stages$step
  final <- report$stages$final
  if (step$count > 0L || final$count > 0L) {
    first <- if (step$count > 0L) step else final
    count <- step$count + final$count
    follows <- c(if (step$count > 0L) "no step was taken there",
                 if (final$count > 0L) "the variances built on the last iteration are undefined and their standard errors NA",
                 if (!report$converged) sprintf("the fit has not converged%s", detail))
    warning(sprintf("%s: the information matrix could not be inverted in %d iteration%s%s (first in iteration %d%s: %s), so %s; %s",
                    who, count, if (count > 1L) "s" else "",
                    if (final$count > 0L) ", the last among them" else "", first$iteration + 1L,
                    name_of(explain$step_params, first$parameter),
                    failure_cause(first$cause, first$rcond), paste(follows, collapse = ", "),
                    not_identified(explain$step_params, first$parameter)),
            call. = FALSE)
    explained$zero_variance <- final$count > 0L
  } else if (!report$converged) {
    warning(sprintf("%s did not converge in %d iterations%s; %s", who, explain$maxiter, detail,
                    explain$advice), call. = FALSE)
  }
  if (isTRUE(report$baseline_martingale_left_out))
    warning(sprintf("%s: with %d grid times, more than the %d the matched entry's store holds, the baseline's influence terms were formed without their martingale part, so the variances of the cumulative coefficients and the bands and tests built on those terms leave it out; fit with ties = 1 (events at their distinct times), which forms it for any number of grid times",
                    who, length(explain$times), matched_store_times), call. = FALSE)
  invisible(report)
}

# Estimates that are not finite: the iterations left the range where the
# model can be evaluated (a covariate's effect so large that exp() overflows,
# a frequency's log-odds run off), so nothing of the fit can be used and the
# checks that read the estimates would only repeat it as noise.  Warns and
# returns TRUE when so.
warn_not_finite <- function(estimates, who, advice) {
  bad <- names(estimates)[!is.finite(estimates)]
  if (!length(bad)) return(FALSE)
  shown <- paste(sprintf("'%s'", utils::head(bad, 3L)), collapse = ", ")
  if (length(bad) > 3L) shown <- sprintf("%s and %d more", shown, length(bad) - 3L)
  warning(sprintf("%s: the estimates are not finite (%s): the iterations diverged, so no estimate, standard error or test of this fit can be used; %s",
                  who, shown, advice), call. = FALSE)
  TRUE
}

# The largest finite value of v, NA when it has none.
largest_finite <- function(v) {
  v <- v[is.finite(v)]
  if (length(v)) max(v) else NA_real_
}

# What an information matrix that cannot be inverted says about the data.
# When the parameter it points at is a haplotype frequency ("gamma:"), the
# likely reason is the many frequencies estimated jointly: a rare
# haplotype's carries little information, and more so as it moves towards 0.
not_identified <- function(params, k) {
  named <- if (k >= 0L && k < length(params)) params[k + 1L] else ""
  if (!startsWith(named, "gamma:"))
    return("the parameters may not be identified by these data")
  sprintf("the parameters may not be identified by these data: with %d haplotype frequencies estimated jointly, those of rare haplotypes carry little information and can run towards 0; fix the frequencies (freq = hap_freq(pairs)) or pool the rare haplotypes (rare = 0.01)",
          sum(startsWith(params, "gamma:")))
}

# Whether the fit reported last explained its zero variances already.
explained <- new.env(parent = emptyenv())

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
# standard error is NA, with a warning that names the parameters (unless the
# fit's report has said so already).
standard_errors <- function(v, labels, who) {
  bad <- !is.finite(v) | v <= 0
  if (any(bad) && !isTRUE(explained$zero_variance))
    warning(sprintf("%s: the variance of %s is zero or undefined (a singular information matrix), so %s standard error%s NA; the parameter%s may not be identified by these data",
                    who, quoted_names(labels[bad]), if (sum(bad) > 1L) "their" else "its",
                    if (sum(bad) > 1L) "s are" else " is", if (sum(bad) > 1L) "s" else ""),
            call. = FALSE)
  ifelse(bad, NA_real_, sqrt(pmax(v, 0)))
}
