# Calls a toolkit function through the test bridge.  Matrices and vectors
# become records; "@k" passes the record of argument k again.  The result is
# list(value = what the function returned, args = the arguments afterwards).
tk <- function(name, ...) test_bridge(name, ...)

# The arguments after the call (as records read back).
tk_args <- function(name, ...) tk(name, ...)$args

# A fatal toolkit check: the R error text is exactly `message`.
expect_fatal <- function(expr, message) {
  err <- tryCatch({ expr; NULL }, error = function(e) e)
  expect_s3_class(err, "error")
  expect_identical(conditionMessage(err), message)
}

# The lines printed by expr through R's console.
printed <- function(expr) capture.output(invisible(expr))
