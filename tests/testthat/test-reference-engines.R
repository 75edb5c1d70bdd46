# Every engine gives the numbers it gave before its working state was split
# by phase and its symbols renamed (stored by
# data-raw/make-reference-engines.R), to 1e-12: a rework that only moves
# code changes no more than the order of a few sums.

library(survival)

stored <- readRDS(test_path("fixtures", "ref-engines.rds"))
unread_positions <- c("unused34", "unused46", "unused47", "unused48", "unused50", "unused51")

# The trimmed score process of these cases is standardised by a variance
# that tends to zero towards the end of follow-up, which magnifies rounding:
# the same engine with its general persons gathered in blocks of 31 instead
# of 32 moves them by up to 1.7e-12.  They are held to 1e-11, every other
# output to 1e-12.
standardised_processes <- c("des_many_trim_symmetric$scoreproc",
                            "des_many_beta_fixed_trim$scoreproc", "match_many_trim$scoreproc")

# The outputs of one case that differ from the stored ones, as "name:
# difference" strings: relative (mean absolute difference over the mean
# absolute value, as all.equal) for ordinary outputs; absolute for the score,
# which is zero at convergence up to rounding.
differing_numbers <- function(now, before, label) {
  if (is.list(before)) {
    parts <- if (is.null(names(before))) seq_along(before) else setdiff(names(before), unread_positions)
    if (!is.null(names(before)) &&
        !setequal(setdiff(names(now), unread_positions), parts))
      return(paste(label, ": outputs differ"))
    if (is.null(names(before)) && length(now) != length(before))
      return(paste(label, ": lengths differ"))
    return(unlist(lapply(parts, function(p)
      differing_numbers(now[[p]], before[[p]], paste(label, p, sep = "$")))))
  }
  if (!identical(dim(now), dim(before)) || length(now) != length(before))
    return(paste(label, ": shapes differ"))
  now <- as.numeric(now)
  before <- as.numeric(before)
  if (!identical(is.na(now), is.na(before))) return(paste(label, ": missing values differ"))
  ok <- !is.na(before)
  gap <- sum(abs(now[ok] - before[ok]))
  scale <- if (sub(".*\\$", "", label) %in% c("score", "scoreout")) 1 else sum(abs(before[ok]))
  relative <- if (scale > 0) gap / scale else gap
  bound <- if (label %in% standardised_processes) 1e-11 else 1e-12
  if (relative > bound) sprintf("%s: %.3g", label, relative) else character(0)
}

now <- list(engines = function() reference_engine_cases(),
            records = function() reference_record_cases(),
            record_tables = function() reference_record_table_cases(),
            record_tables_pooled = function() reference_record_table_cases(per_person = FALSE),
            simple = function() reference_simple_cases(),
            simple_haplotypes = function() reference_haplotype_cases(),
            cif = function() reference_cif_cases())

for (family in names(stored)) {
  test_that(paste("the stored numbers are reproduced to 1e-12:", family), {
    cases <- suppressWarnings(now[[family]]())
    for (case in names(stored[[family]]))
      expect_identical(differing_numbers(cases[[case]], stored[[family]][[case]], case),
                       character(0), label = paste(family, case))
    expect_equal(live_blocks(), 0)
  })
}
