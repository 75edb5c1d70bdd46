# Stores the outputs of the record-table survival entries with designs
# handed over as tables (persons with one pair, with equal rows, with several
# pairs), as tests/testthat/fixtures/ref-record-tables.rds.
# Run from the package root with the package installed in ./.lib:
#   Rscript data-raw/make-reference-record-tables.R
.libPaths(c(Sys.getenv("QV_LIB", ".lib"), .libPaths()))
library(quorvane)
for (f in c("helper-quorvane.R", "helper-survival.R", "helper-reference-record-tables.R"))
  source(file.path("tests", "testthat", f))
cases <- reference_record_table_cases()
saveRDS(cases, file.path("tests", "testthat", "fixtures", "ref-record-tables.rds"), version = 2)
cat("stored", length(cases), "cases\n")
