vm_rss_kb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

# Runs `fails` (an expression that stops with an error) `times` times and
# returns the growth of the resident set in MB.
rss_growth_mb <- function(times, fails) {
  invisible(gc())
  before <- vm_rss_kb()
  for (i in seq_len(times)) try(fails(), silent = TRUE)
  invisible(gc())
  (vm_rss_kb() - before) / 1024
}

test_that("a toolkit check failing after allocations releases everything", {
  skip_if_not(file.exists("/proc/self/status"))
  expect_fatal(tk("fail_after_alloc", 256, 256, 1), "Error: dimensions in copy_matrix\n")
  expect_identical(live_blocks(), 0)
  # each call holds about 1 MB (a 256 x 256 record and as much scratch)
  growth <- rss_growth_mb(2000, function() tk("fail_after_alloc", 256, 256, 1))
  expect_identical(live_blocks(), 0)
  expect_lt(growth, 50)
  # many small blocks per call
  growth <- rss_growth_mb(2000, function() tk("fail_after_alloc", 8, 8, 200))
  expect_identical(live_blocks(), 0)
  expect_lt(growth, 50)
})

test_that("records built for a product that fails its shape check are released", {
  big <- matrix(1, 400, 300)
  expect_fatal(tk("MxA", big, big, matrix(0, 2, 2)), "Error: dimensions in MxA\n")
  growth <- rss_growth_mb(2000, function() tk("MxA", big, big, matrix(0, 2, 2)))
  expect_identical(live_blocks(), 0)
  expect_lt(growth, 50)
})

test_that("exhausted scratch storage raises an R error naming the request", {
  err <- tryCatch(tk("scratch_request", 1e15), error = conditionMessage)
  expect_match(err, "could not allocate 1[0-9]{15} bytes of working storage")
  err <- tryCatch(tk("scratch_request", 2^70), error = conditionMessage)
  expect_match(err, "working storage of .* elements of 1 bytes is too large")
  expect_identical(live_blocks(), 0)
  expect_null(tk("scratch_request", 1024)$value)
})
