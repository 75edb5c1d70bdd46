# Every bad input to hap_cif() stops in R with an error naming the argument.

tiny_pairs <- structure(
  list(npairs = c(1L, 2L, 1L, 1L, 2L, 1L),
       pairs = matrix(c(0, 0,  0, 1,  1, 0,  1, 1,  2, 2,  0, 2,  2, 0,  1, 2), ncol = 2,
                      byrow = TRUE),
       haplotypes = c("A", "B", "C"), reference = "C", persons = as.character(1:6),
       loci = "L1"),
  class = "hap_pairs")
tiny <- data.frame(time = c(1, 2, 3, 4, 5, 6), cause = c(1, 2, 0, 1, 1, 0),
                   age = c(30, 40, 50, 60, 45, 35), group = c(1, 1, 2, 2, 3, 3))
good <- list(formula = cbind(time, cause) ~ age, data = tiny, pairs = tiny_pairs,
             xdesign = function(x, h) c(1, sum(h == 0)), freq = c(0.3, 0.2, 0.5),
             resample = 0)

bad_inputs <- list(
  list("formula", list(formula = ~ age)),
  list("formula", list(formula = cbind(time, nosuch) ~ age)),
  list("formula", list(formula = time ~ age)),
  list("formula", list(data = transform(tiny, time = c(1, 2, NA, 4, 5, 6)), na.action = na.fail)),
  list("formula", list(data = transform(tiny, time = c(1, 2, -3, 4, 5, 6)))),
  list("formula", list(data = transform(tiny, cause = c(1, 2, 0.5, 1, 1, 0)))),
  list("data", list(data = as.list(tiny))),
  list("id", list(data = tiny[1:5, ])),
  list("id", list(id = c(1:5, 5))),
  list("id", list(id = "nosuch")),
  list("cluster", list(id = 6:1, cluster = 1:3)),
  list("data", list(data = transform(tiny, age = c(30, NA, 50, 60, 45, 35)), na.action = na.fail)),
  list("na.action", list(na.action = na.exclude)),
  list("data", list(data = transform(tiny, age = c(30, Inf, 50, 60, 45, 35)))),
  list("pairs", list(pairs = unclass(tiny_pairs))),
  list("pairs", list(pairs = replace(tiny_pairs, "npairs", list(c(0L, 3L, 1L, 1L, 2L, 1L))))),
  list("cause", list(cause = 3)),
  list("cause", list(cause = 0)),
  list("cause", list(cause = c(1, 2))),
  list("cause", list(cause = "one")),
  list("cens_code", list(cens_code = NA)),
  list("link", list(link = 3)),
  list("link", list(link = 4)),
  list("link", list(link = "logit")),
  list("link", list(link = NA)),
  list("link", list(link = c(1, 2))),
  list("times", list(times = c(1, 7))),
  list("times", list(times = c(0.5, 2))),
  list("times", list(times = c(3, 2))),
  list("times", list(times = c(1, NA))),
  list("times", list(times = "1")),
  list("Gcens", list(Gcens = c(1, 1, 0, 1, 1, 1))),
  list("Gcens", list(Gcens = c(1, 1, -0.5, 1, 1, 1))),
  list("Gcens", list(Gcens = rep(1, 5))),
  list("Gcens", list(Gcens = c(1, 1, NA, 1, 1, 1))),
  list("Gcens", list(Gcens = c(1, 1, 2, 1, 1, 1))),
  list("xdesign", list(xdesign = "c(1, h)")),
  list("xdesign", list(xdesign = function(x, h) stop("no such column"))),
  list("xdesign", list(xdesign = function(x, h) if (h[1] == 1) 1 else c(1, 2))),
  list("xdesign", list(xdesign = function(x, h) c(1, NA))),
  list("xdesign", list(xdesign = function(x, h) "a")),
  list("xdesign", list(xdesign = function(x, h) numeric(0))),
  list("zdesign", list(zdesign = function(x, h) c(1, Inf))),
  list("tpow", list(zdesign = function(x, h) c(1, 2), tpow = c(1, 2, 3))),
  list("tpow", list(zdesign = function(x, h) x["age"], tpow = NA)),
  list("start", list(start = c(0, 0, 0))),
  list("start", list(start = c(0, NaN))),
  list("freq", list(freq = c(0.5, 0.5))),
  list("freq", list(freq = c(0.5, 0.6, -0.1))),
  list("freq", list(freq = c(0.3, 0.2, 0.4))),
  list("freq", list(freq = c(X = 0.3, Y = 0.2, Z = 0.5))),
  list("cluster", list(cluster = c(1, 2, 3))),
  list("cluster", list(cluster = c(1, 1, 2, 2, NA, 3))),
  list("cluster", list(cluster = "nosuch")),
  list("resample", list(resample = -1)),
  list("nsim", list(nsim = 2.5)),
  list("maxiter", list(maxiter = -1)),
  list("trace", list(trace = "yes")),
  list("matched", list(matched = NA)),
  list("xdesign", list(matched = TRUE))
)

test_that("each bad input stops with an error naming the argument", {
  for (case in bad_inputs) {
    args <- replace(good, names(case[[2]]), case[[2]])
    expect_error(do.call(hap_cif, args), paste0("'", case[[1]], "'"),
                 info = paste(case[[1]], deparse(case[[2]])[1]))
  }
})

test_that("a censoring code that does not occur is reported", {
  expect_warning(try(do.call(hap_cif, replace(good, "cens_code", list(9))), silent = TRUE),
                 "'cens_code' 9 does not occur")
})

test_that("the error names the person and pair of a failing design", {
  args <- replace(good, "xdesign", list(function(x, h) if (h[1] == 1) 1 else c(1, 2)))
  expect_error(do.call(hap_cif, args), "person '2' and pair \\(B, A\\)")
})

test_that("the mismatch helper codes donor and patient pairs", {
  pairs <- hap_pairs(pairs = list(matrix(c("A", "B"), 1), matrix(c("C", "C"), 1)))
  n <- function(h) match(h, pairs$haplotypes) - 1
  cases <- list(
    list(c("A", "B"), c("B", "A"), NULL, "either", 0),
    list(c("A", "B"), c("A", "A"), NULL, "either", 1),
    list(c("A", "B"), c("A", "A"), NULL, "donor", 1),
    list(c("A", "B"), c("A", "A"), NULL, "patient", 0),
    list(c("A", "A"), c("A", "C"), NULL, "patient", 1),
    list(c("A", "B"), c("C", "C"), "A", "donor", 1),
    list(c("A", "B"), c("C", "C"), "A", "patient", 0),
    list(c("A", "B"), c("A", "C"), "A", "either", 0),
    list(c("A", "A"), c("A", "C"), "A", "either", 0),
    list(c("B", "C"), c("A", "C"), "A", "patient", 1))
  for (k in cases) {
    f <- hap_mismatch(pairs, k[[3]], k[[4]])
    expect_equal(unname(f(numeric(0), n(k[[1]]), n(k[[2]]))), k[[5]],
                 info = paste(unlist(k[1:4]), collapse = " "))
  }
  expect_named(hap_mismatch(pairs, "A", "donor")(1, n(c("A", "B")), n(c("C", "C"))),
               "mismatch_donor(A)")
  expect_error(hap_mismatch(list(), "A"), "'pairs'")
  expect_error(hap_mismatch(pairs, "Z"), "'haplotype'")
  expect_error(hap_mismatch(pairs, c("A", "B")), "'haplotype'")
  expect_error(hap_mismatch(pairs, "A", direction = "up"), "'direction'")
})
