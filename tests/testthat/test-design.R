# The design callbacks bind the person's rows and pair(s) in an environment,
# evaluate the user's call there and return the first n values of its result.

design <- function(what, ..., n, call, env = new.env()) {
  test_bridge(what, ..., n = as.integer(n), call = call, env = env)
}

# Each variant, its arguments and the variables it binds, in binding order.
variants <- list(
  haplodesign   = list(args = list(x = c(1.5, 2), pair = c(0L, 3L)), vars = c("x", "h")),
  Fhaplodes     = list(args = list(x = c(1.5, 2), pair = c(0L, 3L)), vars = c("x", "h")),
  FhaplodesMM   = list(args = list(x = c(1.5, 2), z = c(7, 8, 9), pair = c(0L, 3L)),
                       vars = c("z", "x", "h")),
  haplodesignM  = list(args = list(x = c(1.5, 2), donor = c(1L, 2L), patient = c(4L, 0L)),
                       vars = c("x", "hd", "hp")),
  haplodesignMM = list(args = list(x = c(1.5, 2), z = c(7, 8, 9), donor = c(1L, 2L),
                                   patient = c(4L, 0L)),
                       vars = c("x", "z", "hd", "hp"))
)

# Value of a variable as bound: "pair" is bound as "h", "donor" as "hd" and
# "patient" as "hp", all as doubles.
bound_value <- function(args, var) {
  src <- switch(var, h = "pair", hd = "donor", hp = "patient", var)
  as.double(args[[src]])
}

# do.call with quote = TRUE passes the call object itself, unevaluated.
run_variant <- function(what, n, call, env) {
  do.call(test_bridge, c(list(what), variants[[what]]$args,
                         list(n = as.integer(n), call = call, env = env)), quote = TRUE)
}

test_that("each variant binds its variables as doubles and no other", {
  for (what in names(variants)) {
    v <- variants[[what]]
    env <- new.env()
    expect_length(run_variant(what, 0, quote(numeric(0)), env), 0)
    for (var in c("x", "z", "h", "hd", "hp")) {
      if (var %in% v$vars) {
        expect_identical(get(var, env), bound_value(v$args, var), info = paste(what, var))
      } else {
        expect_false(exists(var, envir = env, inherits = FALSE), info = paste(what, var))
      }
    }
  }
})

test_that("variables are bound in the order of the variant", {
  # Active bindings record the order in which the callback assigns.
  for (what in names(variants)) {
    v <- variants[[what]]
    env <- new.env()
    log <- character(0)
    for (var in v$vars) local({
      name <- var
      makeActiveBinding(name, function(value) {
        if (!missing(value)) log <<- c(log, name)
        NULL
      }, env)
    })
    run_variant(what, 0, quote(numeric(0)), env)
    expect_identical(log, v$vars, info = what)
  }
})

test_that("the result is the first n values of the design's value", {
  call <- quote(c(x, h))
  x <- c(1.5, 2); pair <- c(0L, 3L)
  expect_identical(design("haplodesign", x = x, pair = pair, n = 4, call = call),
                   c(1.5, 2, 0, 3))
  expect_identical(design("haplodesign", x = x, pair = pair, n = 2, call = call), c(1.5, 2))
  expect_identical(design("FhaplodesMM", x = x, z = c(5, 6), pair = pair, n = 5,
                          call = quote(c(z[2], x, h))), c(6, 1.5, 2, 0, 3))
  expect_identical(design("haplodesignMM", x = x, z = 9, donor = c(1L, 2L),
                          patient = c(4L, 0L), n = 6, call = quote(c(z, hd, hp, x[1]))),
                   c(9, 1, 2, 4, 0, 1.5))
})

test_that("the design is evaluated also when no value is wanted", {
  env <- new.env()
  env$count <- 0
  design("haplodesignM", x = 1, donor = c(0L, 1L), patient = c(1L, 1L), n = 0,
         call = quote(count <- count + 1), env = env)
  expect_identical(env$count, 1)
})

test_that("the variables keep the last row bound and the design sees the caller's env", {
  env <- new.env()
  env$scale <- 10
  call <- quote(scale * x)
  a <- design("haplodesign", x = c(1, 2), pair = c(0L, 1L), n = 2, call = call, env = env)
  b <- design("haplodesign", x = c(3, 4), pair = c(2L, 2L), n = 2, call = call, env = env)
  expect_identical(a, c(10, 20))
  expect_identical(b, c(30, 40))
  expect_identical(env$x, c(3, 4))
  expect_identical(env$h, c(2, 2))
})

test_that("integer and logical values are taken as doubles", {
  expect_identical(design("haplodesign", x = 1, pair = c(0L, 1L), n = 3,
                          call = quote(1:3)), c(1, 2, 3))
  expect_identical(design("haplodesign", x = 1, pair = c(0L, 1L), n = 2,
                          call = quote(h == c(0, 2))), c(1, 0))
  expect_identical(design("Fhaplodes", x = 1, pair = c(0L, 1L), n = 2,
                          call = quote(c(TRUE, FALSE))), c(1, 0))
})

test_that("a non-numeric or short value stops the call naming the design and the lengths", {
  env <- new.env()
  env$mydesign <- function(x, h) c(x, h)
  env$labels <- function(h) paste(h)
  env$f <- function(h) factor(h)
  expect_error(design("haplodesign", x = c(1, 2), pair = c(0L, 1L), n = 5,
                      call = quote(mydesign(x, h)), env = env),
               "design 'mydesign' returned 4 values; 5 are needed", fixed = TRUE)
  expect_error(design("haplodesignMM", x = 1, z = 2, donor = c(0L, 1L), patient = c(1L, 1L),
                      n = 2, call = quote(labels(hd)), env = env),
               "design 'labels' returned a value of type 'character'; a numeric vector of 2",
               fixed = TRUE)
  expect_error(design("FhaplodesMM", x = 1, z = 2, pair = c(0L, 1L), n = 1,
                      call = quote(f(h)), env = env), "type 'factor'", fixed = TRUE)
  expect_error(design("haplodesign", x = 1, pair = c(0L, 1L), n = 1, call = quote(NULL)),
               "type 'NULL'", fixed = TRUE)
  expect_error(design("haplodesignM", x = 1, donor = c(0L, 1L), patient = c(1L, 1L), n = 1,
                      call = quote(stop("user failure"))), "user failure")
  expect_error(design("haplodesign", x = 1, pair = c(0L, 1L), n = 1,
                      call = quote(mydesign(x, h)), env = list()),
               "design 'mydesign': the evaluation environment is a 'list', not an environment",
               fixed = TRUE)
  expect_identical(live_blocks(), 0)
})

test_that("a missing or non-finite value stops the call naming the design, value and pair", {
  env <- new.env()
  env$mydesign <- function(x, h) c(x, if (h[1] == 3) Inf else NaN)
  expect_error(design("haplodesign", x = 1, pair = c(0L, 1L), n = 2,
                      call = quote(mydesign(x, h)), env = env),
               "design 'mydesign' returned a missing or non-finite value (NaN) in position 2 of 2 for h = (0, 1)",
               fixed = TRUE)
  expect_error(design("haplodesignM", x = 1, donor = c(3L, 1L), patient = c(2L, 2L), n = 2,
                      call = quote(c(hd[1] == 3, if (hd[1] == 3) -Inf else 1)), env = env),
               "(-Inf) in position 2 of 2 for hd = (3, 1), hp = (2, 2)", fixed = TRUE)
  expect_error(design("Fhaplodes", x = 1, pair = c(0L, 1L), n = 1, call = quote(NA)),
               "(NA) in position 1 of 1", fixed = TRUE)
  # values past the ones copied are not the library's concern
  expect_identical(design("Fhaplodes", x = 1, pair = c(0L, 1L), n = 1, call = quote(c(2, NA))), 2)
  expect_identical(live_blocks(), 0)
})

test_that("failing design calls, repeated, leave no storage behind", {
  messages <- vapply(1:200, function(i) {
    tryCatch({
      design("FhaplodesMM", x = rnorm(50), z = rnorm(50), pair = c(0L, 1L), n = 200,
             call = quote(c(x, z)))
      "no error"
    }, error = conditionMessage)
  }, "")
  expect_true(all(grepl("returned 100 values; 200 are needed", messages, fixed = TRUE)))
  expect_identical(live_blocks(), 0)
})

test_that("the bound vectors survive garbage collection while the design runs", {
  gctorture(TRUE)
  out <- design("haplodesignMM", x = c(1, 2), z = 3, donor = c(1L, 2L), patient = c(3L, 4L),
                n = 7, call = quote(c(x, z, hd, hp)))
  gctorture(FALSE)
  expect_identical(out, c(1, 2, 3, 1, 2, 3, 4))
})

test_that("mkansv and mkansvM return the values as a double vector", {
  expect_identical(test_bridge("mkansv", values = c(1, -2.5)), c(1, -2.5))
  expect_identical(test_bridge("mkansvM", values = numeric(0)), numeric(0))
})
