# Every engine gives the numbers it gave before its working state was split
# by phase and its symbols renamed (stored by
# data-raw/make-reference-engines.R), to 1e-12: a rework that only moves
# code changes no more than the order of a few sums.

library(survival)

stored <- readRDS(test_path("fixtures", "ref-engines.rds"))
unread_positions <- c("unused34", "unused46", "unused47", "unused48", "unused50", "unused51")

expect_same_numbers <- function(now, before, label) {
  if (is.list(before) && is.null(names(before))) {
    expect_length(now, length(before))
    for (k in seq_along(before)) expect_same_numbers(now[[k]], before[[k]], paste0(label, "[[", k, "]]"))
  } else if (is.list(before)) {
    expect_setequal(setdiff(names(now), unread_positions), setdiff(names(before), unread_positions))
    for (part in setdiff(names(before), unread_positions))
      expect_same_numbers(now[[part]], before[[part]], paste(label, part, sep = "$"))
  } else if (sub(".*\\$", "", label) %in% c("score", "scoreout")) {
    # zero at convergence up to rounding: compared on its own scale
    expect_lt(max(abs(now - before)), 1e-12, label = label)
  } else {
    expect_equal(now, before, tolerance = 1e-12, label = label)
  }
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
      expect_same_numbers(cases[[case]], stored[[family]][[case]], paste(family, case))
    expect_equal(live_blocks(), 0)
  })
}
