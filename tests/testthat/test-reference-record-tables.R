# The record-table entries with designs handed over as tables give the
# numbers they gave before persons with equal rows joined the running sums
# of persons with one row (stored by data-raw/make-reference-record-tables.R).

stored <- readRDS(test_path("fixtures", "ref-record-tables.rds"))
now <- reference_record_table_cases()
# without the per-person outputs the persons with one row are not visited one
# by one: every other output is the stored one
pooled <- reference_record_table_cases(per_person = FALSE)
per_person_outputs <- c("resid", "iidest", "iidbeta", "residflag", "iidflag")

for (case in names(stored)) {
  test_that(paste("stored outputs with design tables are reproduced:", case), {
    # inputs, not outputs: the positions the entries never read, and the
    # switch of tied events, which the case with ties hands to the entry's
    # ...Ext twin (with its report)
    inputs <- c("unused34", "ties", "unused46", "unused47", "unused48", "unused50",
                "unused51", "tolerance", "report", "report_values")
    outputs <- setdiff(names(stored[[case]]), inputs)
    expect_setequal(setdiff(names(now[[case]]), inputs), outputs)
    for (out in setdiff(outputs, c(per_person_outputs, "scoreout")))
      expect_equal(pooled[[case]][[out]], stored[[case]][[out]], tolerance = 1e-8,
                   label = paste(out, "without per-person outputs"))
    for (out in outputs) {
      # the score at the last iteration is zero up to rounding: compared on
      # its own scale, not relatively
      if (out == "scoreout")
        expect_lt(max(abs(now[[case]][[out]] - stored[[case]][[out]])), 1e-8, label = out)
      else
        expect_equal(now[[case]][[out]], stored[[case]][[out]], tolerance = 1e-8, label = out)
    }
    expect_equal(live_blocks(), 0)
  })
}
