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
    # position 47, unused when the outputs were stored, is the convergence
    # `tolerance` now (0 here); it is an input, not an output
    outputs <- setdiff(names(stored[[case]]), "unused47")
    expect_setequal(setdiff(names(now[[case]]), "tolerance"), outputs)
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
