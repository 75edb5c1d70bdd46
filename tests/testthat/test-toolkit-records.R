A <- matrix(c(1, -2, 3.5, 4, 0.25, -6), 2)   # 2 x 3
v <- c(3, 1, 1)
w <- c(0.5, -2, 4)

test_that("records are allocated zero-filled with their shapes", {
  ms <- tk("malloc_mats", 3, 2)$value
  expect_identical(ms, list(matrix(0, 3, 2), matrix(0, 3, 2)))
  vs <- tk("malloc_vecs", 4)$value
  expect_identical(vs, list(numeric(4), numeric(4)))
  expect_identical(tk("nrow_matrix", A)$value, 2L)
  expect_identical(tk("ncol_matrix", A)$value, 3L)
  expect_identical(tk("length_vector", v)$value, 3L)
  expect_identical(live_blocks(), 0)
})

test_that("vector arithmetic matches R, also in place", {
  expect_equal(tk_args("vec_add", v, w, numeric(3))[[3]], v + w)
  expect_equal(tk_args("vec_add_mult", v, w, 2.5, numeric(3))[[4]], v + 2.5 * w)
  expect_equal(tk_args("vec_subtr", v, w, numeric(3))[[3]], v - w)
  expect_equal(tk_args("vec_add", v, w, "@1")[[1]], v + w)
  expect_equal(tk_args("vec_subtr", v, w, "@2")[[2]], v - w)
  expect_equal(tk_args("vec_add_mult", v, "@1", 3, "@1")[[1]], 4 * v)
  r <- tk("vec_star", v, w, "@2")
  expect_equal(r$args[[2]], v * w)
  expect_identical(r$value, 2L)    # returns its output record
  r <- tk("scl_vec_mult", -1.5, v, numeric(3))
  expect_equal(r$args[[3]], -1.5 * v)
  expect_identical(r$value, 3L)
  expect_equal(tk("vec_prod", v, w)$value, sum(v * w))
  expect_equal(tk("vec_prod", numeric(0), numeric(0))$value, 0)
  expect_equal(tk("vec_sum", w)$value, sum(w))
  expect_equal(tk("vec_sum", numeric(0))$value, 0)
  r <- tk("vec_ones", w)
  expect_equal(r$args[[1]], rep(1, 3))
  expect_identical(r$value, 1L)
  expect_equal(tk_args("vec_zeros", w)[[1]], numeric(3))
  r <- tk("vec_copy", v, numeric(3))
  expect_equal(r$args[[2]], v)
  expect_identical(r$value, 2L)
})

test_that("vec_min returns the first smallest entry and its position", {
  cases <- list(list(c(3, 1, 1), c(1, 1)), list(7, c(7, 0)), list(c(2, -5, 0, -5), c(-5, 1)),
                # an empty vector has no smallest entry
                list(numeric(0), c(Inf, -1)))
  for (k in cases) expect_identical(tk("vec_min", k[[1]])$value, k[[2]])
})

test_that("matrix arithmetic, copies, identity and transposes match R", {
  B <- matrix(c(2, 0, 1, -1, 5, 3), 2)
  expect_equal(tk_args("mat_add", A, B, matrix(0, 2, 3))[[3]], A + B)
  expect_equal(tk_args("mat_subtr", A, B, matrix(0, 2, 3))[[3]], A - B)
  expect_equal(tk_args("mat_add", A, B, "@1")[[1]], A + B)
  expect_equal(tk_args("mat_subtr", A, B, "@2")[[2]], A - B)
  r <- tk("scl_mat_mult", 3, A, "@2")
  expect_equal(r$args[[2]], 3 * A)
  expect_identical(r$value, 2L)
  r <- tk("mat_copy", A, matrix(9, 2, 3))
  expect_equal(r$args[[2]], A)
  expect_identical(r$value, 2L)
  expect_equal(tk_args("mat_zeros", A)[[1]], matrix(0, 2, 3))
  expect_equal(tk_args("identity_matrix", matrix(7, 3, 3))[[1]], diag(3))
  expect_equal(tk_args("identity_matrix", matrix(0, 0, 0))[[1]], matrix(0, 0, 0))
  r <- tk("mat_transp", A, matrix(0, 3, 2))
  expect_equal(r$args[[2]], t(A))
  expect_identical(r$value, 2L)
  S <- matrix(1:9 + 0.5, 3)
  expect_equal(tk_args("mat_transp", S, "@1")[[1]], t(S))
})

test_that("rows and columns are read and replaced", {
  expect_equal(tk_args("extract_row", A, 1, numeric(3))[[3]], A[2, ])
  expect_equal(tk_args("extract_col", A, 2, numeric(2))[[3]], A[, 3])
  B <- A; B[1, ] <- w
  expect_equal(tk_args("replace_row", A, 0, w)[[1]], B)
  B <- A; B[, 2] <- c(8, 9)
  expect_equal(tk_args("replace_col", A, 1, c(8, 9))[[1]], B)
})

test_that("mat_subsec copies rows r0..r1-1 and columns c0..c1-1", {
  X <- matrix(1:20 + 0, 4)
  expect_equal(tk_args("mat_subsec", X, 1, 2, 3, 5, matrix(0, 2, 3))[[6]], X[2:3, 3:5])
  expect_equal(tk_args("mat_subsec", X, 0, 0, 4, 5, matrix(0, 4, 5))[[6]], X)
  expect_equal(tk_args("mat_subsec", X, 2, 0, 2, 5, matrix(0, 0, 5))[[6]], matrix(0, 0, 5))
})

own_memory <- function(what)
  paste0(what, " was asked to write one matrix into its own memory\nThere may be an error...\n")

test_that("every shape, index and own-memory check stops with its fixed message", {
  v3 <- numeric(3); v2 <- numeric(2); m23 <- matrix(0, 2, 3); m32 <- matrix(0, 3, 2)
  cases <- list(
    list("vec_add", list(v3, v3, v2), "Error: dimensions in vec_addition\n"),
    list("vec_add", list(v3, v2, v3), "Error: dimensions in vec_addition\n"),
    list("vec_add_mult", list(v3, v3, 1, v2), "Error: dimensions in vec_addition\n"),
    list("vec_subtr", list(v2, v3, v3), "Error: dimensions in vec_subtraction\n"),
    list("vec_star", list(v3, v3, v2), "Error: dimensions in vec_star\n"),
    list("vec_prod", list(v3, v2), "Error: dimensions in vec_star\n"),
    list("scl_vec_mult", list(2, v3, v2), "Error: dimensions in scl_vec_mult\n"),
    list("vec_copy", list(v3, v2), "Error: dimensions in copy_vector\n"),
    list("vec_copy", list(v3, "@1"), own_memory("copy_vector")),
    list("mat_add", list(m23, m23, m32), "Error: dimensions in mat_subtr\n"),
    list("mat_subtr", list(m23, m32, m23), "Error: dimensions in mat_subtr\n"),
    list("scl_mat_mult", list(2, m23, m32), "Error: dimensions in scl_mat_mult\n"),
    list("mat_copy", list(m23, m32), "Error: dimensions in copy_matrix\n"),
    list("mat_copy", list(m23, "@1"), own_memory("copy_matrix")),
    list("identity_matrix", list(m23), "Error in identity_matrix: dimenions do not match\n"),
    list("mat_transp", list(m23, m23), "Error: dimensions in mat_transp\n"),
    list("extract_row", list(m23, -1, v3), "Error: trying to get an invalid row in 'extract_row'\n"),
    list("extract_row", list(m23, 2, v3), "Error: trying to get an invalid row in 'extract_row'\n"),
    list("extract_row", list(m23, -1, v2), "Error: dimensions in extract_row\n"),
    list("replace_row", list(m23, 5, v3), "Error: trying to get an invalid row in 'replace_row'\n"),
    list("replace_row", list(m23, 0, v2), "Error: dimensions in replace_row\n"),
    list("extract_col", list(m23, 3, v2), "Error: trying to get an invalid column in 'extract_col'\n"),
    list("extract_col", list(m23, 0, v3), "Error: dimensions in extract_col\n"),
    list("replace_col", list(m23, -1, v2), "Error: trying to get an invalid column in 'replace_col'\n"),
    list("replace_col", list(m23, 9, v3), "Error: dimensions in replace_col\n"),
    list("mat_subsec", list(m23, 0, 0, 2, 2, m23), "Error: dimensions in mat_subsec\n"),
    list("mat_subsec", list(m23, 1, 0, 3, 3, m23),
         "Error: trying to access non-existing rows or cols in mat_subsec\n"),
    list("mat_subsec", list(m23, -1, 0, 1, 3, m23),
         "Error: trying to access non-existing rows or cols in mat_subsec\n"),
    list("mat_subsec", list(m23, 0, 0, 2, 3, "@1"), own_memory("matrix_subsec"))
  )
  for (k in cases) expect_fatal(do.call(tk, c(k[[1]], k[[2]])), k[[3]])
  expect_identical(live_blocks(), 0)
})
