# The simple survival entries and hap_surv(method = "simple") give, on data
# without tied event times, the numbers they gave before the engine was
# reworked (stored by data-raw/make-reference-simple.R): coefficients,
# variances, cumulative coefficients, score processes, iid terms and test
# statistics with the resampling seed fixed.  The second store holds fits
# with a dozen haplotypes whose frequencies are estimated, kept before the
# work of a fit became linear in the number of haplotype parameters.

stores <- list(list(stored = readRDS(test_path("fixtures", "ref-simple.rds")),
                    now = reference_simple_cases()),
               list(stored = readRDS(test_path("fixtures", "ref-simple-haplotypes.rds")),
                    now = reference_haplotype_cases()))

for (store in stores) {
  stored <- store$stored
  now <- store$now
  for (case in names(stored)) {
    test_that(paste("stored simple-engine outputs are reproduced:", case), {
      expect_setequal(names(now[[case]]), names(stored[[case]]))
      for (out in names(stored[[case]]))
        expect_equal(now[[case]][[out]], stored[[case]][[out]], tolerance = 1e-8, label = out)
      expect_equal(live_blocks(), 0)
    })
  }
}
