test_that("the library loads and holds no storage between calls", {
  expect_true(is.loaded("quorvane_test", PACKAGE = "quorvane"))
  expect_identical(live_blocks(), 0)
})
