# Stores the numbers of the fits in tests/testthat/helper-reference-engines.R
# and of every earlier reference case, on the code whose numbers are to be
# kept (here: before the engines' working state was split by phase), so that
# tests/testthat/test-reference-engines.R can hold the rework to 1e-12.
# Run from the package root after `make install`:
#   Rscript data-raw/make-reference-engines.R
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
library(quorvane)
library(survival)
call_entry <- quorvane:::call_entry
helpers <- c("helper-quorvane.R", "helper-survival.R", "helper-simple.R", "helper-cif.R",
             "helper-reference-records.R", "helper-reference-record-tables.R",
             "helper-reference-simple.R", "helper-reference-cif.R",
             "helper-reference-engines.R")
for (f in helpers) source(file.path("tests", "testthat", f))
cases <- list(engines = reference_engine_cases(),
              records = reference_record_cases(),
              record_tables = reference_record_table_cases(),
              record_tables_pooled = reference_record_table_cases(per_person = FALSE),
              simple = reference_simple_cases(),
              simple_haplotypes = reference_haplotype_cases(),
              cif = reference_cif_cases())
saveRDS(cases, file.path("tests", "testthat", "fixtures", "ref-engines.rds"), version = 2,
        compress = "xz")
cat("stored", sum(lengths(cases)), "cases\n")
