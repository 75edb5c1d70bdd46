# Six records; at t = 2: records 0, 2, 3 and 5 are at risk (start < t <= stop).
start  <- c(0, 2, 1, 0, 3, 1.5)
stop   <- c(2, 4, 3, 2, 5, 6)
status <- c(1, 0, 1, 1, 1, 0)
X <- matrix(c(1:6, 11:16) + 0.5, 6)     # 6 x 2
Z <- matrix(c(21:26, 31:36, 41:46), 6)  # 6 x 3
n <- 6
risk <- function(t) which(start < t & t <= stop)

test_that("a record is at risk after its entry up to and including its exit", {
  expect_identical(risk(2), c(1L, 3L, 4L, 6L))
})

test_that("readXt2 fills rows 0, 1, ... from the first nmax records at risk", {
  for (t in c(2, 3.5, 0.5, 7)) for (nmax in c(0, 2, 6)) {
    rows <- head(risk(t), nmax)
    expect_Xt <- matrix(-1, 5, 2)
    expect_Xt[seq_along(rows), ] <- X[rows, ]
    got <- tk_args("readXt2", nmax, n, 2, X, start, stop, matrix(-1, 5, 2), t)[[7]]
    expect_identical(got, expect_Xt)
  }
})

test_that("readXt and readXZtsimple place rows by rowindex", {
  rowindex <- c(4, 0, 3, 1, 0, 2)
  src <- 100:105
  t <- 2; rows <- risk(t)[1:3]          # nmax = 3
  Xt <- matrix(-1, 5, 2); Xt[rowindex[rows] + 1, ] <- X[rows, ]
  dst <- rep(-1L, 5); dst[rowindex[rows] + 1] <- src[rows]
  r <- tk_args("readXt", 3, n, 2, X, start, stop, matrix(-1, 5, 2), t, src, rep(-1, 5), rowindex)
  expect_identical(r[[7]], Xt)
  expect_identical(r[[10]], dst)
  Zt <- matrix(-1, 5, 3); Zt[rowindex[rows] + 1, ] <- Z[rows, ]
  r <- tk_args("readXZtsimple", 3, n, 2, X, 3, Z, start, stop, matrix(-1, 5, 2),
               matrix(-1, 5, 3), t, rowindex)
  expect_identical(r[[9]], Xt)
  expect_identical(r[[10]], Zt)
})

test_that("readXZt copies X and Z rows, optionally twice, and lists the jumpers", {
  rowindex <- c(0, 1, 2, 3, 4, 5)
  src <- 200:205
  t <- 2; rows <- risk(t)                # nmax = 10: all four
  call <- function(copyflag, jumpcount)
    tk_args("readXZt", 10, n, 2, X, 3, Z, start, stop, status,
            matrix(-1, 6, 2), matrix(-2, 6, 2), matrix(-1, 6, 3), matrix(-2, 6, 3),
            t, src, rep(-1, 6), rep(-1, 6), jumpcount, rowindex, 7, copyflag)
  Xt <- matrix(-1, 6, 2); Xt[rows, ] <- X[rows, ]
  Zt <- matrix(-1, 6, 3); Zt[rows, ] <- Z[rows, ]
  # records 0 and 3 end at t with status 1: the 1st and 2nd jumpers
  r <- call(0, -1)
  expect_identical(r[[10]], Xt)
  expect_identical(r[[12]], Zt)
  expect_identical(r[[11]], matrix(-2, 6, 2))   # copyflag 0: untouched
  expect_identical(r[[13]], matrix(-2, 6, 3))
  expect_identical(r[[17]], c(7L, 7L, -1L, -1L, -1L, -1L))
  dst <- rep(-1L, 6); dst[rows] <- src[rows]
  expect_identical(r[[16]], dst)
  r <- call(1, 2)
  expect_identical(r[[11]], { Xt[Xt == -1] <- -2; Xt })
  expect_identical(r[[13]], { Zt[Zt == -1] <- -2; Zt })
  expect_identical(r[[17]], c(-1L, -1L, -1L, 7L, 7L, -1L))
})

test_that("print_clock reports the ticks since the mark and moves the mark", {
  cpu <- sum(proc.time()[c("user.self", "sys.self")])
  out <- printed(r <- tk("print_clock", 0L, 3L))
  expect_match(out, "^### point 3, time ")
  ticks <- as.numeric(sub("^### point 3, time ", "", out))
  expect_identical(out, sprintf("### point %d, time %7.7e", 3L, ticks))
  # from a mark of 0 the ticks are the process's processor time
  expect_lt(abs(ticks / 1e6 - cpu), 0.2)
  expect_lt(abs(r$args[[1]] - ticks), ticks * 1e-7 + 1)   # the new mark is now
})

test_that("counters add the ticks since the mark and count the calls", {
  r <- tk("update_clock", 0L, c(10, 2))
  expect_identical(r$args[[2]][2], 3)
  expect_identical(r$value, r$args[[2]][1])
  expect_gt(r$value, 10 + 1e5)    # the R session has used more than 0.1 s already
  expect_identical(tk_args("zcntr", c(5, 7))[[1]], c(0, 0))
  expect_identical(printed(tk("print_counter", 3, c(0, 0))), "### counter 3, time       0, calls 0")
  expect_identical(printed(tk("print_counter", 12, c(1234567.8, 5))),
                   "### counter 12, time 1234568, calls 5")
})
