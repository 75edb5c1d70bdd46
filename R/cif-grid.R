# The grid of times at which a cumulative incidence fit estimates b(t).
#
# The estimate changes only at event times of the cause of interest (the
# indicators Delta_i(t) change there and nowhere else), so a grid holding every
# such time gives the whole step function: the intercept-only additive fit is
# then the Aalen-Johansen estimate at every time.  Each grid time costs a fit
# over all persons and a column of influence terms per cluster, so above
# grid_limit(n) event times the default keeps that many of them.

# Most grid times kept by default for n persons: every event time while they
# number at most 100 or their product with n is at most 1e6.
grid_limit <- function(n) max(100, floor(1e6 / n))

# Returns the grid times with attributes "kind": "events" (every event time
# of the cause from the first grid time on), "thinned" (grid_limit() of them,
# spread evenly over their ranks, the first and the last included) or
# "given"; and "late", TRUE when the default grid starts after the first event
# time.  With `late_start` (the proportional link with time-varying effects
# besides the baseline) the default grid starts at the event time by which a
# tenth of the cause's events have occurred: earlier, with a handful of
# events, b(t) on the log scale is not identified and its iterations diverge.
cif_grid <- function(times, resp, late_start = FALSE) {
  all_ev <- sort(resp$time[resp$status == resp$cause])
  ev <- unique(all_ev)
  if (identical(times, "events")) return(structure(ev, kind = "events", late = FALSE))
  if (is.null(times)) {
    from <- if (late_start) all_ev[ceiling(0.1 * length(all_ev))] else ev[1]
    grid <- ev[ev >= from]
    limit <- grid_limit(length(resp$time))
    if (length(grid) <= limit) return(structure(grid, kind = "events", late = late_start))
    keep <- unique(round(seq(1, length(grid), length.out = limit)))
    return(structure(grid[keep], kind = "thinned", late = late_start))
  }
  if (!is.numeric(times) || length(times) < 1 || anyNA(times) || any(!is.finite(times)))
    stop_arg("'times' must be \"events\" or a numeric vector of finite grid times")
  if (any(diff(times) <= 0)) stop_arg("'times' must be strictly increasing")
  if (times[1] < ev[1] || times[length(times)] > max(resp$time))
    stop_arg("'times' must lie within the follow-up of cause ", resp$cause, ": from its first ",
         "event (", format(ev[1]), ") to the last observed time (",
         format(max(resp$time)), ")")
  structure(as.numeric(times), kind = "given", late = FALSE)
}

# The lines of print() that say how the default grid departs from every event
# time of the cause (none for a grid given by the caller).
grid_notes <- function(x) {
  if (is.null(x$grid)) return(character(0))
  c(if (x$grid$late)
      "The grid starts where a tenth of the events have occurred (earlier the time-varying effects on the proportional scale are not identified); times = \"events\" starts at the first event",
    if (x$grid$kind == "thinned")
      sprintf("Grid thinned to %d of the %d event times (more than max(100, 1e6 / n)): values between grid times are carried forward from the previous grid time; times = \"events\" fits every one",
              length(x$times), length(x$event_times)))
}
