# What the fits report besides their numbers (the ...Ext entries): whether
# they converged and each numerical failure with its place, read against the
# fits' own outputs and traces; the front end turns each cause into one
# warning; the entries without a report print what they always printed.

library(survival)

read_report <- quorvane:::read_fit_report
step_lines <- function(lines) grep("Newton-Raphson steps", lines, value = TRUE)
# the iteration number and the previous iteration's score sum of a step line
step_numbers <- function(lines)
  do.call(rbind, lapply(strsplit(trimws(sub(".*sumscore", "", step_lines(lines))), " +"),
                        as.numeric))

# Cox data sorted by exit time, one known pair per person; the last person
# has an event, so that the last risk set holds one person.
report_fixture <- function() {
  d <- cox_fixture(80, seed = 3)
  o <- order(d$time)
  z <- cbind(d$z[o, ], u = runif(length(o)))
  status <- d$status[o]
  status[length(status)] <- 1L
  n <- length(status)
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$xtwo <- function(x, z, h) c(1, z[3])
  env$zall <- function(x, z, h) z[1:2]
  env$zdead <- function(x, z, h) c(z[1], 0)      # a column that carries nothing
  list(times = c(0, d$time[o][status == 1]), id = which(status == 1) - 1L, z = z, n = n,
       time = d$time[o], status = status, env = env)
}

fit_simple_report <- function(f, xdesign, zdesign, px, maxiter, report = TRUE) {
  out <- NULL
  printed <- capture.output(out <- simple_fit(
    f$times, f$id, x = f$z, z = f$z, pairs = rep(0L, 2 * f$n), npairs = rep(1L, f$n),
    nhap = 1, px = px, pz = 2, xdesign = xdesign, zdesign = zdesign, env = f$env,
    maxiter = maxiter, trace = 1L, report = report))
  list(out = out, printed = printed)
}

f <- report_fixture()
survival_cases <- list(
  converged = list(x = quote(xone(x, z, h)), z = quote(zall(x, z, h)), px = 1, maxiter = 30L,
                   status = 0L, converged = TRUE, time = 0L, step = 0L, final = 0L),
  not_converged = list(x = quote(xone(x, z, h)), z = quote(zall(x, z, h)), px = 1,
                       maxiter = 2L, status = 2L, converged = FALSE, time = 0L, step = 0L,
                       final = 0L),
  singular_information = list(x = quote(xone(x, z, h)), z = quote(zdead(x, z, h)), px = 1,
                              maxiter = 5L, status = 3L, converged = FALSE, time = 0L,
                              step = 4L, final = 1L),
  singular_increment = list(x = quote(xtwo(x, z, h)), z = quote(zall(x, z, h)), px = 2,
                            maxiter = 30L, status = 1L, converged = TRUE, time = NA, step = 0L,
                            final = 0L))

for (case in names(survival_cases)) {
  test_that(paste("the simple fit reports what happened:", case), {
    cs <- survival_cases[[case]]
    got <- fit_simple_report(f, cs$x, cs$z, cs$px, cs$maxiter)
    r <- read_report(got$out)
    expect_identical(r$status, cs$status)
    expect_identical(r$converged, cs$converged)
    # the iterations are the steps the trace shows; the criterion is the
    # absolute score sum of the last, held to the fixed bound
    steps <- step_numbers(got$printed)
    expect_identical(r$iterations, nrow(steps))
    expect_equal(r$criterion, sum(abs(got$out$scoreout)))
    expect_identical(r$bound, 1e-9)
    if (cs$converged) {
      # after the iteration that converged the counter jumps to the last
      expect_identical(steps[nrow(steps), 1], cs$maxiter - 1)
      expect_identical(r$converged_at, as.integer(steps[nrow(steps) - 1L, 1]))
      expect_lt(steps[nrow(steps), 2], 1e-9)
    } else {
      expect_identical(r$converged_at, -1L)
      expect_gt(r$criterion, 1e-9)
    }
    expect_identical(r$stages$step$count, cs$step)
    expect_identical(r$stages$final$count, cs$final)
    if (cs$step > 0L) {
      # the dead second column: an exactly zero pivot in column 2
      expect_identical(unlist(r$stages$step[c("cause", "parameter", "iteration", "info")]),
                       c(cause = 1L, parameter = 1L, iteration = 0L, info = 2L))
      expect_identical(r$stages$final$iteration, cs$maxiter - 1L)
    }
    if (is.na(cs$time)) {
      # the last risk set holds one person: its 2 x 2 increment is singular,
      # once in every iteration
      expect_identical(r$stages$time$count, r$iterations)
      expect_identical(r$stages$time$time, length(f$times) - 1L)
      expect_identical(r$stages$time$time_value, f$times[length(f$times)])
      expect_true(r$stages$time$cause %in% c(1L, 3L))
    } else {
      expect_identical(r$stages$time$count, cs$time)
    }
    # nothing but the trace asked for is printed
    expect_false(any(grepl("Error in invert", got$printed)))
    # the entry without a report: the same numbers, the failures printed
    plain <- fit_simple_report(f, cs$x, cs$z, cs$px, cs$maxiter, report = FALSE)
    for (out in c("est", "estvar", "thetaout", "scoreout", "Iinv", "thetarobvar"))
      expect_identical(plain$out[[out]], got$out[[out]], label = out)
    failures <- r$stages$time$count + r$stages$step$count + r$stages$final$count
    expect_identical(sum(grepl("^Error in invert", plain$printed)), failures)
    if (cs$step > 0L)
      expect_true(all(grepl("^Error in invert: DGETRF returned info = 2 $",
                            grep("Error in invert", plain$printed, value = TRUE))))
    expect_equal(live_blocks(), 0)
  })
}

test_that("the record-table fit reports as the simple one does", {
  cs <- survival_cases$singular_information
  simple <- fit_simple_report(f, cs$x, cs$z, cs$px, cs$maxiter)
  capture.output(records <- surv_call(f$times, f$z, f$z, rep(0, f$n), f$time,
    seq_len(f$n) - 1L, f$status, rep(0L, 2 * f$n), rep(1L, f$n), nhap = 1, px = 1, pz = 2,
    xdesign = quote(xone(x, z, h)), zdesign = quote(zdead(x, z, h)), env = f$env,
    maxiter = cs$maxiter, report = TRUE))
  r <- read_report(records)
  expect_identical(r$status, 3L)
  expect_identical(r$iterations, cs$maxiter)
  expect_identical(unlist(r$stages$step[c("count", "cause", "parameter", "info")]),
                   c(count = 4L, cause = 1L, parameter = 1L, info = 2L))
  expect_identical(r$stages$final$count, 1L)
  expect_equal(r$criterion, sum(abs(records$scoreout)))
})

# The competing-risks fits: grid times whose design cannot be inverted, and
# convergence at every grid time or of the joint fit.
cif_report <- function(name, ..., report = TRUE) {
  fx <- cif_fixture()
  semi <- name %in% c("semihaplo", "semihaploExt")
  args <- timevarying_args(fx, semi = as.integer(semi), ...)
  if (semi) args <- args[semi_order]
  if (report) {
    name <- paste0(name, "Ext")
    args <- c(args, quorvane:::report_arguments())
  }
  out <- NULL
  printed <- capture.output(out <- direct_entry_call(name, args))
  list(out = out, printed = printed, T = length(fx$times), times = fx$times)
}

test_that("the competing-risks fits report convergence and singular grid times", {
  env <- cif_env()
  env$desdead <- function(x, h) c(1, 0.5 * x[2], 0)
  cases <- list(
    list(name = "haplocif", args = list(), status = 0L, unconverged = 0L),
    list(name = "haplocif", args = list(maxiter = 1L), status = 2L, unconverged = NA),
    list(name = "haplocif", args = list(xdesign = quote(desdead(x, h)), env = env),
         status = 1L, unconverged = 0L),
    list(name = "semihaplo", args = list(), status = 0L, unconverged = 0L),
    list(name = "semihaplo", args = list(maxiter = 2L), status = 2L, unconverged = 0L))
  for (cs in cases) {
    info <- paste(cs$name, deparse(cs$args))
    got <- do.call(cif_report, c(list(cs$name), cs$args), quote = TRUE)
    r <- read_report(got$out)
    expect_identical(r$status, cs$status, info = info)
    expect_identical(r$converged, cs$status %in% c(0L, 1L), info = info)
    if (is.na(cs$unconverged)) expect_gt(r$unconverged_times, 0L)
    else expect_identical(r$unconverged_times, cs$unconverged, info = info)
    if (cs$status == 1L) {
      # every grid time: the zero third column of D'D, an exact zero pivot
      expect_identical(unlist(r$stages$time[c("count", "cause", "time", "parameter", "info")]),
                       c(count = got$T, cause = 1L, time = 0L, parameter = 2L, info = 3L))
      expect_identical(r$stages$time$time_value, got$times[1])
    }
    if (cs$name == "semihaplo") {
      # the criterion is the total change of the last iteration
      expect_identical(r$bound, 1e-6)
      expect_identical(r$converged, r$criterion < 1e-6, info = info)
    }
    expect_length(got$printed, 0)
    # the entry without a report: the same numbers, its own printed lines
    plain <- do.call(cif_report, c(list(cs$name), cs$args, list(report = FALSE)), quote = TRUE)
    for (out in c("est", "estvar", "gam", "iidest"))
      expect_identical(plain$out[[out]], got$out[[out]], info = paste(info, out))
    if (cs$status == 1L)
      expect_identical(sum(grepl("^ non-invertible design time", plain$printed)), got$T)
  }
  expect_equal(live_blocks(), 0)
})

test_that("the frequency fit reports convergence and a singular design", {
  # frequencies 0.6, 0.4 at the maximum, away from the start 0.5
  d <- list(pairs = c(0L, 0L, 0L, 1L, 1L, 0L, 1L, 1L, 0L, 1L, 0L, 0L), npairs = c(1L, 2L, 1L, 1L, 1L),
            nhap = 2L)
  mle <- function(freqdesign, report = TRUE) {
    q <- length(freqdesign)
    args <- list(npersons = 5L, maxiter = 20L, trace = 0L, nhap = d$nhap, pairs = d$pairs,
                 npairs = d$npairs, logodds = 0, inbreed = double(5), scoreout = double(q),
                 unused = 0L, infinv = double(q * q), robvar = double(q * q), stepsize = 1,
                 lambda = 0, lambdanext = 0, freqdesign = as.double(freqdesign),
                 gamma = double(q), ng = as.integer(q), freq = double(2), iidgamma = double(5 * q))
    name <- if (report) "genoMLEdesExt" else "genoMLEdes"
    if (report) args <- c(args, quorvane:::report_arguments())
    out <- NULL
    printed <- capture.output(out <- direct_entry_call(name, args))
    list(out = out, printed = printed)
  }
  ok <- mle(1)
  r <- read_report(ok$out)
  expect_identical(r$status, 0L)
  expect_true(r$converged)
  expect_equal(r$criterion, sum(abs(ok$out$scoreout)))
  # two equal columns: the information of gamma is singular at every step
  bad <- mle(c(1, 1))
  r <- read_report(bad$out)
  expect_identical(r$status, 3L)
  expect_identical(c(r$stages$step$count, r$stages$final$count), c(19L, 1L))
  expect_true(r$stages$step$cause %in% c(1L, 3L))
  expect_length(bad$printed, 0)
  plain <- mle(c(1, 1), report = FALSE)
  expect_identical(sum(grepl("^Error in invert", plain$printed)), 20L)
  expect_identical(plain$out$gamma, bad$out$gamma)
})

# The front end: one warning per cause, naming the parameter, the time and
# the cause; a fit that converged says nothing.
test_that("hap_surv turns each reported cause into one warning", {
  d <- hapsurv_untied(120)
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  dose <- quorvane::hap_additive(p, "G-T-A-T")
  # 'rare' is 1 only for a person censored without an event: its coefficient
  # drifts until the information is singular
  lone <- which(d$status == 0 & d$time > stats::median(d$time))[1]
  d$lone <- as.double(seq_len(nrow(d)) == lone)
  # the last time an event: its risk set holds one person
  last <- which.max(d$time)
  d$status[last] <- 1L
  zdose <- function(x, h) c(dose = dose(x, h), age = x[["age"]] / 10)
  zrare <- function(x, h) c(dose = dose(x, h), rare = x[["lone"]])
  xage <- function(x, h) c(base = 1, age = x[["age"]] / 10)
  cases <- list(
    list(z = zdose, control = list(), converged = TRUE, warning = NULL),
    list(z = zdose, control = list(maxiter = 1), converged = FALSE,
         warning = "^hap_surv did not converge in 1 iterations \\(absolute score sum .* above the bound 1e-09\\)"),
    list(z = zrare, control = list(maxiter = 60), converged = FALSE,
         warning = "^hap_surv: the information matrix could not be inverted in \\d+ iterations, the last among them \\(first in iteration \\d+, for 'rare': .*standard errors NA"),
    list(z = function(x, h) c(dose = dose(x, h)), x = xage, control = list(), converged = TRUE,
         warning = sprintf("^hap_surv: the increment of the cumulative coefficients A\\(t\\) could not be solved \\d+ times over the fit's iterations \\(first at time %s, for 'age': ",
                           format(d$time[last]))))
  for (cs in cases) {
    said <- character(0)
    fit <- withCallingHandlers(
      quorvane::hap_surv(Surv(time, status) ~ age + lone, d, p, id = "id", zdesign = cs$z,
                         xdesign = cs$x, resample = 0, control = cs$control),
      warning = function(w) {
        said <<- c(said, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    expect_identical(fit$converged, cs$converged)
    # the warnings of the fit's report: others (the few carriers of 'rare')
    # have causes of their own
    said <- grep("fewer than 5 expected carriers|drift", said, value = TRUE, invert = TRUE)
    if (is.null(cs$warning)) expect_length(said, 0)
    else {
      expect_length(said, 1)
      expect_match(said, cs$warning)
    }
  }
  expect_equal(live_blocks(), 0)
})

# A start so far out that exp() overflows: the fit's numbers are all NaN.
# The warnings say so once, with the failed solves counted over every pass;
# the checks that read the estimates (expected carriers, the score process's
# supremum) add no noise of their own.
test_that("a fit whose estimates are not finite says so, and nothing else of them", {
  data(hapsurv, package = "quorvane")
  p <- quorvane::hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
  said <- character(0)
  fit <- withCallingHandlers(
    quorvane::hap_surv(Surv(time, status) ~ age, hapsurv, p, id = "id", haplotype = "G-T-A-T",
                       resample = 10, control = list(start = c(800, 0))),
    warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_false(any(is.finite(fit$theta)))
  expect_length(said, 3)
  solves <- 30 * length(unique(hapsurv$time[hapsurv$status == 1]))
  expect_match(said[1], sprintf("could not be solved %d times over the fit's iterations", solves),
               fixed = TRUE)
  expect_match(said[2], "^hap_surv: the information matrix could not be inverted in 30 iterations")
  expect_match(said[3], "^hap_surv: the estimates are not finite \\('dose\\(G-T-A-T\\)', 'age', 'gamma:[^']+' and \\d+ more\\): the iterations diverged")
  # a fit with finite estimates has no such warning
  fine <- withCallingHandlers(
    quorvane::hap_surv(Surv(time, status) ~ age, hapsurv, p, id = "id", haplotype = "G-T-A-T",
                       resample = 0),
    warning = function(w) {
      expect_no_match(conditionMessage(w), "not finite")
      invokeRestart("muffleWarning")
    })
  expect_true(all(is.finite(fine$theta)))
})

test_that("trace lines asked for reach the console as they are", {
  d <- hapsurv_untied(60)
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  dose <- quorvane::hap_additive(p, "G-T-A-T")
  printed <- capture.output(fit <- quorvane::hap_surv(
    Surv(time, status) ~ age, d, p, id = "id", zdesign = function(x, h) c(dose = dose(x, h)),
    resample = 0, control = list(trace = 1)))
  expect_identical(nrow(step_numbers(printed)), length(step_lines(printed)))
  expect_gt(length(step_lines(printed)), 1)
  expect_true(all(grepl("^ Newton-Raphson steps, sumscore \\d+ ", step_lines(printed))))
  silent <- capture.output(quiet <- quorvane::hap_surv(
    Surv(time, status) ~ age, d, p, id = "id", zdesign = function(x, h) c(dose = dose(x, h)),
    resample = 0))
  expect_length(silent, 0)
})

test_that("a fit that ends in an error leaves no report behind", {
  f$env$zfails <- function(x, z, h) stop("no design here")
  expect_error(fit_simple_report(f, quote(xone(x, z, h)), quote(zfails(x, z, h)), 1, 5L),
               "no design here")
  # the next entry without a report prints its failures again
  cs <- survival_cases$singular_information
  plain <- fit_simple_report(f, cs$x, cs$z, cs$px, cs$maxiter, report = FALSE)
  expect_identical(sum(grepl("^Error in invert: DGETRF returned info = 2 $", plain$printed)),
                   cs$maxiter)
  expect_equal(live_blocks(), 0)
})
