# Threads in the engines: every fit gives the same bits on 1 and 3 threads,
# an interrupt in a threaded phase leaves no storage behind, and the
# option's bounds.

library(survival)

# The example cohorts twice over (the copy's times stretched a little, so no
# time ties with the original): more persons with several pairs than one
# chunk of persons the engines form side by side.
doubled <- function(name, id) {
  e <- new.env()
  utils::data(list = name, package = "quorvane", envir = e)
  d0 <- e[[name]]
  d1 <- d0
  d1[[id]] <- paste0(d1[[id]], "b")
  d1$time <- d1$time * 1.013
  d <- rbind(d0, d1)
  d$age <- d$age - 50
  d
}
surv_data <- doubled("hapsurv", "id")
match_data <- doubled("hapmatch", "couple")
set.seed(11)
surv_pairs <- quorvane::hap_pairs(surv_data[, grep("^snp", names(surv_data))], id = surv_data$id)
match_pairs <- quorvane::hap_pairs(match_data[, grep("^snp", names(match_data))],
                                   id = match_data$couple)
dose <- quorvane::hap_additive(match_pairs, "G-T-A-C")
mis <- quorvane::hap_mismatch(match_pairs)
match_z <- function(x, hd, hp) c(mis(x, hd, hp), dose(x, hp), age = x[["age"]])
split_records <- function(d) rbind(transform(d, start = 0, stop = time / 2, status = 0),
                                   transform(d, start = time / 2, stop = time))
cif_freq <- quorvane::hap_freq(surv_pairs)
# Ready-made lists over 150 haplotypes, two persons listing every ordered
# pair of 150 and of 120 of them: enough pairs for the genotype EM to share
# among threads, and persons whose pairs it cuts into pieces.
em_lists <- local({
  set.seed(23)
  labels <- sprintf("h%03d", 1:150)
  lapply(stats::setNames(1:600, paste0("p", 1:600)), function(i) {
    if (i %in% c(7L, 300L)) {
      k <- if (i == 7L) 150L else 120L
      return(matrix(labels[as.matrix(expand.grid(seq_len(k), seq_len(k)))], ncol = 2))
    }
    matrix(labels[sample.int(150, 2 * sample.int(3, 1), TRUE, (1:150)^-0.8)], ncol = 2)
  })
})

# Every fit with its resampling; each a function of nothing, seeded inside.
fits <- list(
  simple = function() quorvane::hap_surv(Surv(time, status) ~ age, surv_data, surv_pairs,
                                         id = "id", haplotype = "G-T-A-T", resample = 40),
  simple_trimmed = function() quorvane::hap_surv(Surv(time, status) ~ age, surv_data, surv_pairs,
                                                 id = "id", haplotype = "G-T-A-T", resample = 20,
                                                 trim = 3),
  records = function() quorvane::hap_surv(Surv(start, stop, status) ~ age,
                                          split_records(surv_data), surv_pairs, id = "id",
                                          haplotype = "G-T-A-T", resample = 40),
  simple_matched = function() quorvane::hap_surv(Surv(time, status) ~ age, match_data,
                                                 match_pairs, id = "couple", matched = TRUE,
                                                 zdesign = match_z, resample = 40),
  records_matched = function() quorvane::hap_surv(Surv(start, stop, status) ~ age,
                                                  split_records(match_data), match_pairs,
                                                  id = "couple", matched = TRUE,
                                                  zdesign = match_z, resample = 40),
  cif = function() quorvane::hap_cif(cbind(time, cause) ~ age, surv_data, surv_pairs, id = "id",
                                     xdesign = function(x, h) c(1, sum(h == 0)),
                                     freq = cif_freq, resample = 60),
  cif_constant = function() quorvane::hap_cif(cbind(time, cause) ~ age, surv_data, surv_pairs,
                                              id = "id",
                                              xdesign = function(x, h) c(1, x[["age"]] / 10),
                                              zdesign = function(x, h) c(B = sum(h == 0)),
                                              freq = cif_freq, resample = 60),
  genotype_em = function() quorvane::hap_freq(quorvane::hap_pairs(pairs = em_lists, ordered = TRUE,
                                                                  min_freq = 0), se = FALSE)
)

# A fit's results without its call, arguments and closures.
fit_numbers <- function(fit) {
  u <- unclass(fit)
  u[!vapply(u, function(x) is.function(x) || is.language(x) || is.environment(x) ||
                             is.list(x) && any(vapply(x, is.function, NA)), NA)]
}

fit_on <- function(threads, fit) {
  withr::with_options(list(quorvane.threads = threads), {
    set.seed(5)
    fit_numbers(fit())
  })
}

test_that("this build runs the engines on threads", {
  withr::with_options(list(quorvane.threads = 3), expect_identical(quorvane:::set_engine_threads(), 3L))
  expect_identical(quorvane:::set_engine_threads(1), 1L)
})

for (name in names(fits)) {
  test_that(sprintf("%s: the same numbers on 1 and 3 threads", name), {
    one <- fit_on(1, fits[[name]])
    three <- fit_on(3, fits[[name]])
    expect_gt(length(one), 10)
    expect_identical(three, one)
    expect_equal(live_blocks(), 0)
  })
}

test_that("an interrupt while the persons are formed on threads ends the call, leaving no storage", {
  # ten copies of the doubled cohort, 3000 replicates: a minute of work; the
  # time limit is raised by the interrupt checks between the threaded loops
  big <- do.call(rbind, lapply(1:10, function(k) {
    d <- surv_data
    d$id <- paste0(d$id, "-", k)
    d$time <- d$time * (1 + k / 1000)
    d
  }))
  p <- quorvane::hap_pairs(big[, grep("^snp", names(big))], id = big$id)
  for (records in c(FALSE, TRUE)) {
    withr::with_options(list(quorvane.threads = 3), {
      started <- proc.time()[["elapsed"]]
      setTimeLimit(elapsed = 1, transient = TRUE)
      expect_error(quorvane::hap_surv(Surv(time, status) ~ age, big, p, id = "id",
                                      haplotype = "G-T-A-T", resample = 3000,
                                      method = if (records) "records" else "simple"),
                   "time limit")
      setTimeLimit()
      expect_lt(proc.time()[["elapsed"]] - started, 10)
    })
    expect_equal(live_blocks(), 0)
  }
})

test_that("an interrupt while the variance stage forms persons on threads leaves no storage", {
  # the last pass's progress report, just before the variance stage, sets a
  # time limit that the stage's first interrupt check meets; an error from
  # within the entry carries the fit's name
  shown <- quorvane:::surv_progress
  on.exit(utils::assignInNamespace("surv_progress", shown, "quorvane"))
  utils::assignInNamespace("surv_progress", function(env, frame) {
    env$.quorvane_progress <- function(phase, done, total, value)
      if (phase == 0L && done >= total) setTimeLimit(elapsed = 0.001, transient = TRUE)
  }, "quorvane")
  # four copies of the doubled cohort, one pass: enough work in the stage
  # for an interrupt check
  big <- do.call(rbind, lapply(1:4, function(k) {
    d <- surv_data
    d$id <- paste0(d$id, "-", k)
    d$time <- d$time * (1 + k / 1000)
    d
  }))
  p <- quorvane::hap_pairs(big[, grep("^snp", names(big))], id = big$id)
  withr::with_options(list(quorvane.threads = 3), {
    expect_error(suppressWarnings(quorvane::hap_surv(
      Surv(time, status) ~ age, big, p, id = "id", haplotype = "G-T-A-T", resample = 0,
      control = list(maxiter = 1))), "^hap_surv: reached elapsed time limit")
    setTimeLimit()
  })
  expect_equal(live_blocks(), 0)
})

test_that("options(quorvane.threads) takes a whole number of at least 1, within the session's limits", {
  limit <- quorvane:::thread_limit()
  for (bad in list(0, -2, NA, NA_integer_, 1.5, "4", c(2, 3), Inf))
    withr::with_options(list(quorvane.threads = bad),
                        expect_error(quorvane:::engine_threads(), "quorvane.threads"))
  withr::with_options(list(quorvane.threads = 1000L),
                      expect_identical(quorvane:::engine_threads(), limit))
  withr::with_options(list(quorvane.threads = 1),
                      expect_identical(quorvane:::engine_threads(), 1L))
  withr::with_options(list(quorvane.threads = NULL),
                      expect_identical(quorvane:::engine_threads(), min(8L, limit)))
  withr::with_envvar(c(OMP_THREAD_LIMIT = "1"), expect_identical(quorvane:::thread_limit(), 1L))
  withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "TRUE"),
                     expect_lte(quorvane:::thread_limit(), 2L))
  withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "false", OMP_THREAD_LIMIT = ""),
                     expect_identical(quorvane:::thread_limit(),
                                      as.integer(parallel::detectCores())))
  # a bad option stops a fit before any entry is called
  withr::with_options(list(quorvane.threads = 0),
                      expect_error(fits$simple(), "quorvane.threads"))
  # the entry refuses counts that are not whole and positive
  expect_error(.Call("quorvane_set_threads", 0L, PACKAGE = "quorvane"), "whole number")
  expect_error(.Call("quorvane_set_threads", NA_real_, PACKAGE = "quorvane"), "whole number")
  expect_equal(live_blocks(), 0)
})
