# Stores the outputs of the record-table survival entries (haplosurvdes,
# haplosurvmatch) on data without tied event times, direct calls and
# hap_surv(method = "records") fits, as tests/testthat/fixtures/ref-records.rds.
# Run from the package root with the package installed in ./.lib:
#   Rscript data-raw/make-reference-records.R
.libPaths(c(".lib", .libPaths()))
library(quorvane)
library(survival)
for (f in c("helper-quorvane.R", "helper-survival.R", "helper-reference-records.R"))
  source(file.path("tests", "testthat", f))
cases <- reference_record_cases()
saveRDS(cases, file.path("tests", "testthat", "fixtures", "ref-records.rds"), version = 2)
cat("stored", length(cases), "cases\n")
