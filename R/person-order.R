# Order of the persons handed to the simple entries: exit time, events
# before censorings at an equal time, then the person's label.  The key does
# not involve the order of the rows of `data` or of the persons in `pairs`,
# so neither changes a fit (not even its resampling draws, one per person in
# this order).  The labels enter as their ranks: one sort of the labels alone
# and a sort of three numeric keys take a fraction of the time of one sort
# whose last key is a string, and give the same order.
simple_person_order <- function(stop, status, labels) {
  rank <- integer(length(labels))
  rank[order(labels, method = "radix")] <- seq_along(labels)
  order(stop, -status, rank, method = "radix")
}

# The persons of the data rows: `person` holds each row's position in the
# pair list of `npersons` persons.  Returns the persons present, in
# increasing order, each row's number among them (`local`) and whether a
# person has several rows.  Counting rows per position takes one pass where
# sort(unique()) and match() would hash every row.
row_persons <- function(person, npersons) {
  rows <- tabulate(person, npersons)
  persons <- which(rows > 0L)
  number <- integer(npersons)
  number[persons] <- seq_along(persons)
  list(persons = persons, local = number[person], repeats = any(rows > 1L))
}
