# Stores the outputs of the four competing-risks entries called directly on
# the cif_fixture() data (frequencies estimated, resampling with a fixed seed)
# as tests/testthat/fixtures/ref-cif.rds.  Run from the package root with the
# package installed in ./.lib:
#   Rscript data-raw/make-reference-cif.R
.libPaths(c(".lib", .libPaths()))
library(quorvane)
for (f in c("helper-quorvane.R", "helper-cif.R", "helper-reference-cif.R"))
  source(file.path("tests", "testthat", f))
cases <- reference_cif_cases()
saveRDS(cases, file.path("tests", "testthat", "fixtures", "ref-cif.rds"), version = 2)
cat("stored", length(cases), "cases\n")
