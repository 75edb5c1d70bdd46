# The record-table entries give, on data without tied event times, the
# numbers they gave before the engine was reworked (stored by
# data-raw/make-reference-records.R).

library(survival)

stored <- readRDS(test_path("fixtures", "ref-records.rds"))
# inputs the entries never read, not outputs
unread_positions <- c("unused34", "unused46", "unused47", "unused48", "unused50", "unused51")
now <- reference_record_cases()

for (case in names(stored)) {
  test_that(paste("stored outputs are reproduced:", case), {
    outputs <- setdiff(names(stored[[case]]), unread_positions)
    expect_setequal(setdiff(names(now[[case]]), unread_positions), outputs)
    # the score at the last iteration is zero up to rounding: compared on
    # its own scale, not relatively
    for (out in outputs) {
      if (out %in% c("scoreout", "score"))
        expect_lt(max(abs(now[[case]][[out]] - stored[[case]][[out]])), 1e-8, label = out)
      else
        expect_equal(now[[case]][[out]], stored[[case]][[out]], tolerance = 1e-8, label = out)
    }
    expect_equal(live_blocks(), 0)
  })
}

# Without per-person outputs the record-table engine forms the variances of
# persons with one row over the risk set: the fits' other numbers are the
# stored ones.
for (matched in c(FALSE, TRUE)) {
  case <- if (matched) "hap_surv_records_matched" else "hap_surv_records"
  test_that(paste("stored outputs are reproduced without iid terms:", case), {
    fit <- reference_frontend_fit(matched, iid = FALSE)
    numbers <- reference_fit_numbers(fit)
    for (out in setdiff(names(stored[[case]]), c("iid", "score")))
      expect_equal(numbers[[out]], stored[[case]][[out]], tolerance = 1e-8, label = out)
    expect_null(fit$iid)
    expect_equal(live_blocks(), 0)
  })
}
