# Expected lines are built with R's own sprintf from the same formats.
row_line <- function(x, fmt) paste0(paste0(sprintf(fmt, x), " ", collapse = ""))

test_that("print_mat prints a header and every row", {
  A <- matrix(c(1, -2.5, 1e-7, 123456.789, 0, 3), 2)
  expect_identical(printed(tk("print_mat", A)),
                   c("Matrix nrow=2 ncol=3 ", row_line(A[1, ], "%f"), row_line(A[2, ], "%f")))
  expect_identical(printed(tk("print_mat", matrix(0, 0, 3))), "Matrix nrow=0 ncol=3 ")
})

test_that("print_a_matrix prints rows without a header in %+7.7g", {
  A <- matrix(c(1, -2.5, 1e-7, 123456.789), 2)
  expect_identical(printed(tk("print_a_matrix", A)),
                   c(row_line(A[1, ], "%+7.7g"), row_line(A[2, ], "%+7.7g")))
  expect_identical(printed(tk("print_a_matrix", A))[1], "     +1  +1e-07 ")
})

test_that("head_matrix prints at most 6 rows and 6 columns", {
  A <- matrix(seq_len(30) / 4, 10)
  out <- printed(tk("head_matrix", A))
  expect_identical(out, c("head:Matrix nrow=10 ncol=3 ",
                          vapply(1:6, function(i) row_line(A[i, ], "%f"), "")))
  B <- matrix(seq_len(18) - 0.5, 2)
  expect_identical(printed(tk("head_matrix", B)),
                   c("head:Matrix nrow=2 ncol=9 ", row_line(B[1, 1:6], "%f"),
                     row_line(B[2, 1:6], "%f")))
})

test_that("print_vec and head_vector print all or the first 6 entries on one line", {
  v <- c(0.5, -1, 2, 3, 4, 5, 6, 7)
  expect_identical(printed(tk("print_vec", v)), c("Vector lengthn=8 ", row_line(v, "%f")))
  expect_identical(printed(tk("head_vector", v)),
                   c("head:Vector lengthn=8 ", row_line(v[1:6], "%f")))
  expect_identical(printed(tk("head_vector", v[1:2])),
                   c("head:Vector lengthn=2 ", row_line(v[1:2], "%f")))
  expect_identical(printed(tk("print_vec", numeric(0))), c("Vector lengthn=0 ", ""))
})
