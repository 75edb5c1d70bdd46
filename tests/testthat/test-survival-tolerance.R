# The convergence bound per person of the survival entries' ...Ext twins
# (`tolerance`): a fit has converged once its absolute score sum is below
# tolerance * npersons; zero or less keeps the fixed bound 1e-9 of the
# entries without it.

tolerance_env <- function() {
  env <- new.env()
  env$xdose <- function(x, z, h) c(1, sum(h == 0))
  env$zfirst <- function(x, z, h) z[1]
  env
}

# The iteration numbers on the step lines of trace level 1.
iterations_run <- function(lines)
  as.integer(sub("^ Newton-Raphson steps, sumscore (\\d+) .*", "\\1",
                 grep("Newton-Raphson steps", lines, value = TRUE)))

# beta and the three frequency parameters estimated, x(h) varying over pairs
d <- ambiguous_data(300, seed = 21)
n <- length(d$z)
common <- list(times = d$times, pairs = d$pairs, npairs = d$npairs, nhap = 4, px = 2, pz = 1,
               env = tolerance_env(), freqfixed = 0L, freqdesign = diag(3),
               gamma = c(0.1, -0.2, 0), maxiter = 30L, trace = 1L, iidflag = 1L,
               xdesign = quote(xdose(x, z, h)), zdesign = quote(zfirst(x, z, h)))
status <- integer(n)
status[d$id + 1] <- 1L
fits <- list(
  simple = function(tolerance)
    do.call(simple_fit, c(common, list(id = d$id, x = cbind(d$z), z = cbind(d$z),
                                       tolerance = tolerance)), quote = TRUE),
  records = function(tolerance)
    do.call(call_entry, c(list("haplosurvdesExt"), record_table_args(
      c(common, tolerance = tolerance), x = cbind(d$z), entry = rep(0, n), exit = d$time,
      id = seq_len(n) - 1L, status = status)), quote = TRUE))

outputs <- c("est", "estvar", "thetaout", "scoreout", "Iinv", "thetavar", "thetarobvar",
             "iidest", "iidbeta", "gamma")

for (engine in names(fits)) {
  test_that(paste("a looser bound per person stops earlier at the same fit:", engine), {
    skip_if_not(is.loaded("haplosurvdes", PACKAGE = "quorvane"))
    fit <- fits[[engine]]
    trace0 <- capture.output(fixed <- fit(0))
    # the fixed bound: the score sum falls below 1e-9 at some iteration k0,
    # then iteration 29 follows
    steps0 <- iterations_run(trace0)
    expect_equal(steps0[length(steps0)], 29L)
    k0 <- steps0[length(steps0) - 1]
    # a bound of 1e-6 per person is reached at least one iteration sooner
    trace1 <- capture.output(loose <- fit(1e-6))
    steps1 <- iterations_run(trace1)
    expect_equal(steps1[length(steps1)], 29L)
    expect_lt(steps1[length(steps1) - 1], k0)
    # the last pass after convergence takes one more Newton step from there
    for (out in c("thetaout", "gamma", "est", "estvar", "thetavar", "thetarobvar", "iidbeta"))
      expect_equal(as.vector(loose[[out]]), as.vector(fixed[[out]]), tolerance = 1e-9,
                   info = out)
    # zero and a negative value keep the fixed bound exactly
    capture.output(same <- fit(-1))
    for (out in outputs) expect_identical(same[[out]], fixed[[out]], info = out)
    expect_equal(live_blocks(), 0)
  })
}
