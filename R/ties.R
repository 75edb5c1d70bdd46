# Tied event times.  The simple entries take the distinct event times with
# all events of a time jumping together (Breslow: the risk set at t holds
# everyone at risk just before t, so a censoring at t is at risk at t), so
# their fits need no shift and their `ties` and `tie_shift` say "breslow".
# The record-table path still takes one event per jump time and spreads a
# tie apart (break_ties).
surv_ties <- function(rec, method) {
  if (method == "simple")
    return(list(stop = rec$stop, start = rec$start, moved = "breslow", eps = "breslow"))
  tb <- break_ties(rec)
  if (anyDuplicated(tb$stop[rec$status == 1L]))
    stop_arg("'formula': tied event times could not be separated; rescale the times")
  tb
}

# Order of the persons handed to the simple entries: exit time, events
# before censorings at an equal time, then the person's label.  The key does
# not involve the order of the rows of `data` or of the persons in `pairs`,
# so neither changes a fit (not even its resampling draws, one per person in
# this order).
simple_person_order <- function(stop, status, labels)
  order(stop, -status, labels, method = "radix")
