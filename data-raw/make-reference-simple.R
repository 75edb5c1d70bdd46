# Stores the outputs of the simple survival entries and of
# hap_surv(method = "simple") on data without tied event times, so that a
# rework of the engine can be checked against them
# (tests/testthat/test-reference-simple.R).  Run from the package root after
# `make install`, on the code whose numbers are to be kept (ref-simple.rds
# before the engine was reworked, ref-simple-haplotypes.rds before its work
# became linear in the number of haplotype parameters):
#   Rscript data-raw/make-reference-simple.R
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
library(quorvane)
call_entry <- quorvane:::call_entry
source("tests/testthat/helper-simple.R")
source("tests/testthat/helper-reference-simple.R")
saveRDS(reference_simple_cases(), "tests/testthat/fixtures/ref-simple.rds", version = 2, compress = "xz")
saveRDS(reference_haplotype_cases(), "tests/testthat/fixtures/ref-simple-haplotypes.rds",
        version = 2, compress = "xz")
