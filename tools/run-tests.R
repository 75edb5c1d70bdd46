# Runs the whole test suite against the installed package and ends with the
# line "testthat: N passed, N failed, N skipped".  Exits non-zero on any
# failure or error.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) args[[1]] else NULL
if (!is.null(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(quorvane))
results <- testthat::test_dir("tests/testthat", package = "quorvane",
                              load_package = "installed",
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE)
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
passed <- sum(df$nb) - sum(df$failed) - skipped
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
