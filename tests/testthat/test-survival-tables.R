# Designs handed to the record-table entries as tables, .quorvane_table(M),
# give the fit of the design calls; an interrupt while the resampled
# processes are formed ends the call and leaves no storage.

table_call <- function(M) as.call(list(as.name(".quorvane_table"), M))

for (name in c("haplosurvdes", "haplosurvmatch")) {
  test_that(paste("a design table gives the fit of the design calls:", name), {
    d <- reference_record_table(n = 40, seed = 8)
    matched <- name == "haplosurvmatch"
    xf <- if (matched) function(x, hd, hp) c(1, sum(hd == 0)) else function(x, h) c(1, sum(h == 0))
    zf <- if (matched) function(z, hd, hp) c(sum(hp == 1), z[1]) else function(z, h) c(sum(h == 1), z[1])
    env <- design_env(xf, zf)
    X <- as.matrix(d$rec[, c("age", "tv")])
    # every (record, row) in the entry's order: rows are pairs, or
    # (donor, patient) combinations with the donor outermost
    first <- cumsum(d$npairs) - d$npairs
    rows <- do.call(rbind, lapply(seq_len(nrow(X)), function(k) {
      p <- d$rec$id[k] + 1; m <- d$npairs[p]
      h <- matrix(d$pairs[2 * first[p] + seq_len(2 * m)], ncol = 2, byrow = TRUE)
      if (!matched) return(t(vapply(seq_len(m), function(r) c(xf(X[k, ], h[r, ]), zf(X[k, ], h[r, ])), double(4))))
      g <- expand.grid(hp = seq_len(m), hd = seq_len(m))
      t(vapply(seq_len(nrow(g)), function(r) c(xf(X[k, ], h[g$hd[r], ], h[g$hp[r], ]),
                                               zf(X[k, ], h[g$hd[r], ], h[g$hp[r], ])), double(4)))
    }))
    run <- function(xd, zd) {
      set.seed(3)
      utils::capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id,
        d$rec$status, d$pairs, d$npairs, nhap = 4, px = 2, pz = 2, xdesign = xd, zdesign = zd,
        env = env, freq = c(0.4, 0.3, 0.2, 0.1), freqfixed = 0L, maxiter = 5L, resample = 1L,
        nsim = 6L, iidflag = 1L, name = name))
      r[c("thetaout", "thetarobvar", "est", "estvar", "simstat", "simscorestat", "iidest")]
    }
    xd <- if (matched) quote(xdes(x, hd, hp)) else quote(xdes(x, h))
    zd <- if (matched) quote(zdes(z, hd, hp)) else quote(zdes(z, h))
    by_calls <- run(xd, zd)
    by_table <- run(table_call(rows[, 1:2]), table_call(rows[, 3:4]))
    for (out in names(by_calls))
      expect_equal(by_table[[out]], by_calls[[out]], tolerance = 1e-10, label = out)
    expect_error(run(table_call(rows[-1, 1:2]), zd), "'xdesign' as a table must be")
    expect_equal(live_blocks(), 0)
  })
}

test_that("persons whose rows are all equal fit as through the design calls", {
  # a heterozygous pair listed in both orders has equal rows; so do pairs
  # the designs do not tell apart
  for (px in 1:2) {
    d <- record_table_mixture(n = 60, seed = 30 + px)
    xf <- function(x, h) c(1, sum(h == 0))[seq_len(px)]
    zf <- function(z, h) c(sum(h == 1), z[1])
    X <- as.matrix(d$rec[, "tv", drop = FALSE])
    tab <- record_design_tables(X, d$rec$id, d$pairs, d$npairs, xf, zf)
    run <- function(xd, zd) {
      set.seed(4)
      utils::capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id,
        d$rec$status, d$pairs, d$npairs, nhap = 4, px = px, pz = 2, xdesign = xd, zdesign = zd,
        env = design_env(xf, zf), freq = c(0.4, 0.3, 0.2, 0.1), freqfixed = 0L, maxiter = 5L,
        resample = 1L, nsim = 6L, iidflag = 1L))
      r[c("thetaout", "thetavar", "thetarobvar", "est", "estvar", "scoreproc", "simstat",
          "simscorestat", "iidest")]
    }
    by_calls <- run(quote(xdes(x, h)), quote(zdes(z, h)))
    by_table <- run(tab$x, tab$z)
    for (out in names(by_calls))
      expect_equal(by_table[[out]], by_calls[[out]], tolerance = 1e-10, label = out)
  }
  expect_equal(live_blocks(), 0)
})

test_that("variances formed over the risk set equal those formed person by person", {
  # without `resid` and `iidest` the one-row persons enter the variance
  # sweeps through sums over the risk set; with them, one by one.  Persons of
  # every kind: one pair, a pair in both orders, several pairs, and records
  # that overlap in time (their covariates are those of the last covering
  # record, so they are scanned at every step).
  d <- record_table_mixture(n = 120, seed = 41)
  over <- d$rec[d$rec$id %in% 0:9, ]
  over$entry <- over$entry / 2
  over$status <- 0L
  d$rec <- rbind(d$rec, over)
  xf <- function(x, h) c(1, sum(h == 0))
  zf <- function(z, h) c(sum(h == 1), z[1])
  X <- as.matrix(d$rec[, "tv", drop = FALSE])
  tab <- record_design_tables(X, d$rec$id, d$pairs, d$npairs, xf, zf)
  run <- function(per_person, ...) {
    set.seed(5)
    utils::capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id,
      d$rec$status, d$pairs, d$npairs, nhap = 4, px = 2, pz = 2, xdesign = tab$x,
      zdesign = tab$z, env = new.env(), freq = c(0.4, 0.3, 0.2, 0.1), maxiter = 6L,
      resample = 1L, nsim = 11L, iidflag = as.integer(per_person),
      residflag = as.integer(per_person), ...))
    r[c("thetavar", "thetarobvar", "estvar", "scoreproc", "simstat", "simscorestat",
        "simscoreproc")]
  }
  # (trim = 4: the score process vanishes up to rounding over the last
  # steps, where standardising it gives noise)
  for (args in list(list(freqfixed = 0L), list(freqfixed = 1L, trim = 4L),
                    list(betafixed = 1L, freqfixed = 0L))) {
    one_by_one <- do.call(run, c(list(TRUE), args))
    pooled <- do.call(run, c(list(FALSE), args))
    for (out in names(pooled))
      expect_equal(pooled[[out]], one_by_one[[out]], tolerance = 1e-10, label = out)
  }
  expect_equal(live_blocks(), 0)
})

test_that("an interrupt during resampling ends the call, leaving no storage", {
  set.seed(1)
  n <- 3000
  z <- cbind(rnorm(n), rbinom(n, 1, 0.5))
  t <- rexp(n, exp(drop(z %*% c(0.5, -0.4))))
  cens <- rexp(n, 0.3)
  time <- pmin(t, cens); status <- as.integer(t <= cens)
  # the fit takes under a second before resampling and about 40 s with it
  system(sprintf("(sleep 3; kill -INT %d) > /dev/null 2>&1 &", Sys.getpid()))
  got <- tryCatch(surv_call(c(0, sort(unique(time[status == 1]))), matrix(1, n, 1), z,
                            rep(0, n), time, seq_len(n) - 1L, status, rep(c(0L, 1L), n),
                            rep(1L, n), nhap = 2, px = 1, pz = 2,
                            xdesign = table_call(matrix(1, n, 1)), zdesign = table_call(z),
                            env = new.env(), ties = 1L, resample = 1L, nsim = 200001L),
                  interrupt = function(e) "interrupted")
  expect_identical(got, "interrupted")
  expect_equal(live_blocks(), 0)
})

test_that("the record-table entries report progress to .quorvane_progress in the design environment", {
  d <- reference_record_table(n = 40, seed = 8)
  X <- as.matrix(d$rec[, c("age", "tv")])
  env <- collect_progress(design_env(function(x, h) c(1, sum(h == 0)),
                                     function(z, h) c(sum(h == 1), z[1])))
  set.seed(3)
  capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id, d$rec$status,
    d$pairs, d$npairs, nhap = 4, px = 2, pz = 2, xdesign = quote(xdes(x, h)),
    zdesign = quote(zdes(z, h)), env = env, freq = c(0.4, 0.3, 0.2, 0.1), maxiter = 6L,
    resample = 1L, nsim = 21L))
  expect_progress_reports(env, iterations = 6, replicates = 20, score = r$scoreout)
  expect_equal(live_blocks(), 0)
})
