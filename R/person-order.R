# Order of the persons handed to the simple entries: exit time, events
# before censorings at an equal time, then the person's label.  The key does
# not involve the order of the rows of `data` or of the persons in `pairs`,
# so neither changes a fit (not even its resampling draws, one per person in
# this order).
simple_person_order <- function(stop, status, labels)
  order(stop, -status, labels, method = "radix")
