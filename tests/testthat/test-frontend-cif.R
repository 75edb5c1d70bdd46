# hap_cif() against direct calls of the entries, the censoring weights against
# survival::survfit, and the fitted estimating equations recomputed in R.

# Simulated persons: haplotypes A, B and the reference C; each person lists the
# true pair (both orders when heterozygous) and sometimes one other pair.
# Cause 1 is more frequent for carriers of A and with age, cause 2 is a
# competing cause, 0 is censoring.
cif_fixture <- function(n = 150, seed = 11) {
  set.seed(seed)
  f <- c(0.3, 0.2, 0.5)
  true <- matrix(sample(0:2, 2 * n, TRUE, f), n)
  lists <- lapply(seq_len(n), function(i) {
    p <- unique(rbind(true[i, ], rev(true[i, ])))
    if (runif(1) < 0.4) {
      other <- sample(0:2, 2, TRUE, f)
      p <- unique(rbind(p, other, rev(other)))
    }
    p
  })
  labels <- c("A", "B", "C")
  pairs <- hap_pairs(pairs = lapply(lists, function(p) matrix(labels[p + 1], ncol = 2)),
                     reference = "C", ordered = TRUE)
  age <- round(runif(n, 20, 70))
  doseA <- rowSums(true == 0)
  t1 <- rexp(n, 0.15 * (1 + doseA) * exp(0.02 * (age - 45)))
  t2 <- rexp(n, 0.1)
  cens <- runif(n, 1, 8)
  time <- round(pmin(t1, t2, cens), 3)
  cause <- ifelse(cens <= pmin(t1, t2), 0, ifelse(t1 < t2, 1, 2))
  list(data = data.frame(time = time, cause = cause, age = age,
                         centre = rep(1:30, length.out = n)),
       pairs = pairs, freq = f)
}

fx <- cif_fixture()
dat <- fx$data
fr <- c(0.3, 0.2, 0.5)
xdes <- function(x, h) c(1, sum(h == 0), x[["age"]] / 10)
xdes_num <- function(x, h) c(1, sum(h == 0), x[1] / 10)

# G(T_i-) from survfit, read just before each time.
km_before <- function(time, censored) {
  km <- survival::survfit(survival::Surv(time, censored) ~ 1)
  eps <- min(diff(sort(unique(time)))) / 2
  summary(km, times = time - eps, extend = TRUE)$surv[rank(time - eps, ties.method = "first")]
}

# The 53 arguments of the entry, written out position by position.
direct_args <- function(d, pairs, times, link, semi, px, pz, nsim, maxiter, xcall, zcall,
                        env, start, tpow = 0, cluster = seq_len(nrow(d)) - 1L,
                        freq = fr, iidfreq = matrix(0, nrow(d), 1), freqdesign = matrix(0, 2, 1),
                        freqfixed = 1L) {
  n <- nrow(d)
  nT <- length(times)
  nc <- length(unique(cluster))
  X <- cbind(d$age)
  start <- matrix(start, nT, px)
  est <- cbind(0, start)
  list(as.double(times), nT, as.double(d$time), as.integer(d$cause != 0),
       as.integer(d$cause), km_before(d$time, d$cause == 0), as.double(X), n, 1L,
       as.integer(maxiter), as.double(start[1, ]), double(nT * (px + 1)), 0, as.double(est),
       double(nT * (px + 1)), as.integer(nsim > 1), as.integer(nsim), 0,
       double(nsim * 3 * px), double(3 * px), double(nT * (px + 1)), double(nT * px * 50),
       0L, double(max(pz, 1)), double(max(pz, 1)^2), as.integer(semi), as.double(X), 1L,
       as.integer(link), double(px), 1L, as.integer(link == 1), 0L, double(nT * px * nc),
       double(nc * max(pz, 1)), 1L, as.double(tpow), as.integer(cluster), nc,
       as.integer(freqfixed), as.double(freq), as.double(iidfreq), ncol(iidfreq), 3L,
       as.integer(t(pairs$pairs)), as.integer(pairs$npairs), xcall, zcall, env,
       as.integer(px), as.integer(pz), as.double(freqdesign), 0L)
}

direct <- function(entry, args) do.call(call_entry, c(list(entry), args), quote = TRUE)

grid <- sort(unique(dat$time[dat$cause == 1]))[seq(3, 40, by = 3)]

# Per person: pair weights f_a f_b and designs, for the R recomputations.
person_terms <- function(pairs, d, des, f) {
  first <- cumsum(c(0, pairs$npairs))
  lapply(seq_along(pairs$npairs), function(i) {
    p <- pairs$pairs[first[i] + seq_len(pairs$npairs[i]), , drop = FALSE]
    list(w = f[p[, 1] + 1] * f[p[, 2] + 1],
         x = do.call(rbind, lapply(seq_len(nrow(p)), function(k)
           des(c(age = d$age[i]), as.double(p[k, ])))))
  })
}

test_that("censoring weights are the Kaplan-Meier censoring survival just before each time", {
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                 times = grid, resample = 0)
  expect_equal(fit$Gcens, km_before(dat$time, dat$cause == 0))
  # a censoring tied with an event at the same time counts after the event:
  # at time 2 the event leaves first, so the censoring there is one of the 3
  # still at risk, not of 4
  tied <- data.frame(time = c(1, 2, 2, 3, 4), cens = c(TRUE, FALSE, TRUE, TRUE, FALSE))
  expect_equal(censoring_weights(tied$time, tied$cens), c(1, 4 / 5, 4 / 5, 4 / 5 * 2 / 3,
                                                          4 / 5 * 2 / 3 * 1 / 2))
})

# The proportional link's estimate drifts at the first grid time of `grid`
# (few events): the fits say they did not converge there, which the test of
# non-convergence below checks; the comparisons with direct calls hold alike.
drifting <- function(expr) withCallingHandlers(expr, warning = function(w)
  if (grepl("did not converge in 100 iterations", conditionMessage(w))) invokeRestart("muffleWarning"))

test_that("the time-varying fit equals a direct call of the entry", {
  for (link in 1:2) {
    set.seed(5)
    fit <- drifting(hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                            times = grid, link = link, resample = 100, cluster = "centre"))
    env <- new.env()
    env$des <- xdes_num
    set.seed(5)
    out <- direct("haplocif", direct_args(dat, fx$pairs, grid, link, 0, 3, 0, 101, 100,
                                          quote(des(x, h)), quote(des(x, h)), env,
                                          fit$start, cluster = dat$centre - 1L))
    nT <- length(grid)
    expect_equal(unname(fit$coefficients), matrix(out[[14]], nT)[, -1], info = link)
    expect_equal(unname(fit$var), matrix(out[[15]], nT)[, -1], info = link)
    expect_equal(as.vector(fit$tests$statistic), out[[20]], info = link)
    sim <- matrix(out[[19]], 101)[-1, ]
    expect_equal(as.vector(fit$tests$p.value),
                 colMeans(sweep(sim, 2, out[[20]], ">=")), info = link)
    expect_equal(as.vector(fit$iid), out[[34]], info = link)
    expect_equal(colnames(fit$coefficients), c("xdesign1", "xdesign2", "xdesign3"))
  }
})

test_that("the time-varying fit solves its estimating equation with the robust variance", {
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                 times = grid, resample = 0)
  terms <- person_terms(fx$pairs, dat, xdes, fr)
  G <- pmax(km_before(dat$time, dat$cause == 0), 0.001)
  for (s in seq_along(grid)) {
    b <- fit$coefficients[s, ]
    D <- t(vapply(terms, function(p) {
      e <- exp(-drop(p$x %*% b))
      colSums(p$w * p$x * e) / sum(p$w)
    }, numeric(3)))
    F <- vapply(terms, function(p) sum(p$w * (1 - exp(-drop(p$x %*% b)))) / sum(p$w), 1)
    r <- (dat$time <= grid[s] & dat$cause == 1) / G - F
    expect_lt(max(abs(crossprod(D, r))), 1e-6)
    # no censoring falls on a grid time: the cluster terms are I^-1 D_i r_i
    e <- solve(crossprod(D), t(D * r))
    expect_equal(unname(fit$var[s, ]), rowSums(e^2), tolerance = 1e-6)
  }
})

# semihaplo's own order: the 53 arguments without the starting coefficients,
# with freqfixed moved next to the end.
semi_order <- c(1:10, 12:39, 41:52, 40, 53)

test_that("constant effects select the semiparametric fit, equal to a direct call", {
  zdes <- function(x, h) c(B = sum(h == 1))
  xd2 <- function(x, h) c(1, x[["age"]] / 10)
  for (link in 1:2) {
    set.seed(9)
    fit <- drifting(hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xd2,
                            zdesign = zdes, freq = fr, times = grid, link = link,
                            resample = 50))
    env <- new.env()
    env$xd <- function(x, h) c(1, x[1] / 10)
    env$zd <- function(z, h) sum(h == 1)
    set.seed(9)
    args <- direct_args(dat, fx$pairs, grid, link, 1, 2, 1, 51, 100, quote(xd(x, h)),
                        quote(zd(z, h)), env, fit$start, tpow = if (link == 1) 1 else 0)
    out <- direct("semihaplo", args[semi_order])
    expect_equal(fit$gamma, c(B = out[[23]]), info = link)
    expect_equal(fit$vcov_gamma, matrix(out[[24]], 1, dimnames = list("B", "B")), info = link)
    expect_equal(unname(fit$coefficients), matrix(out[[13]], length(grid))[, -1], info = link)
    expect_equal(unname(fit$var), matrix(out[[14]], length(grid))[, -1], info = link)
    expect_equal(as.vector(fit$tests$statistic), out[[19]], info = link)
    expect_identical(coef(fit), fit$gamma)
    expect_identical(vcov(fit), fit$vcov_gamma)
  }
})

test_that("the semiparametric fit solves its estimating equations", {
  zdes <- function(x, h) c(B = sum(h == 1))
  xd2 <- function(x, h) c(1, x[["age"]] / 10)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xd2, zdesign = zdes,
                 freq = fr, times = grid, resample = 0, maxiter = 100)
  xt <- person_terms(fx$pairs, dat, xd2, fr)
  zt <- person_terms(fx$pairs, dat, zdes, fr)
  G <- pmax(km_before(dat$time, dat$cause == 0), 0.001)
  Ug <- 0
  for (s in seq_along(grid)) {
    a <- fit$coefficients[s, ]
    parts <- lapply(seq_along(xt), function(i) {
      e <- exp(-drop(xt[[i]]$x %*% a) - grid[s] * drop(zt[[i]]$x %*% fit$gamma))
      w <- xt[[i]]$w / sum(xt[[i]]$w)
      list(F = sum(w * (1 - e)), DA = colSums(w * e * xt[[i]]$x),
           DG = colSums(w * e * grid[s] * zt[[i]]$x))
    })
    r <- (dat$time <= grid[s] & dat$cause == 1) / G - vapply(parts, `[[`, 1, "F")
    DA <- t(vapply(parts, `[[`, numeric(2), "DA"))
    DG <- vapply(parts, `[[`, 1, "DG")
    expect_lt(max(abs(crossprod(DA, r))), 1e-5)
    if (s > 1) Ug <- Ug + (grid[s] - grid[s - 1]) * sum(DG * r)
  }
  expect_lt(abs(Ug), 1e-5)
})

# Couples: the donor and the patient each carry one pair of the couple's list.
mm <- hap_mismatch(fx$pairs, "A", "donor")
mdes <- function(x, hd, hp) c(1, mm(x, hd, hp), x[["age"]] / 10)

test_that("the matched fit equals a direct call of the matched entry", {
  set.seed(3)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = mdes, matched = TRUE,
                 freq = fr, times = grid, resample = 50)
  env <- new.env()
  env$md <- function(x, hd, hp) c(1, any(hd == 0) && !any(hp == 0), x[1] / 10)
  set.seed(3)
  out <- direct("cifhaplomatch", direct_args(dat, fx$pairs, grid, 1, 0, 3, 0, 51, 100,
                                             quote(md(x, hd, hp)), quote(md(x, hd, hp)), env,
                                             fit$start))
  expect_equal(unname(fit$coefficients), matrix(out[[14]], length(grid))[, -1])
  expect_equal(unname(fit$var), matrix(out[[15]], length(grid))[, -1])
  expect_equal(as.vector(fit$tests$statistic), out[[20]])
  expect_true(fit$matched)
})

test_that("couples with a single pair each give the unmatched fit", {
  first <- cumsum(c(1, fx$pairs$npairs))[seq_along(fx$pairs$npairs)]
  one <- fx$pairs
  one$pairs <- fx$pairs$pairs[first, ]
  one$npairs <- rep(1L, length(first))
  both <- function(x, hd, hp) c(1, sum(hd == 0) + sum(hp == 1), x[["age"]] / 10)
  unm <- function(x, h) c(1, sum(h == 0) + sum(h == 1), x[["age"]] / 10)
  m <- hap_cif(cbind(time, cause) ~ age, dat, one, xdesign = both, matched = TRUE,
               freq = fr, times = grid, resample = 0)
  u <- hap_cif(cbind(time, cause) ~ age, dat, one, xdesign = unm, freq = fr, times = grid,
               resample = 0)
  expect_equal(m$coefficients, u$coefficients)
  expect_equal(m$var, u$var)
})

test_that("a Surv response with a factor event gives the same fit", {
  d <- transform(dat, event = factor(cause, 0:2, c("censored", "relapse", "death")))
  a <- hap_cif(cbind(time, cause) ~ age, d, fx$pairs, xdesign = xdes, freq = fr,
               times = grid, resample = 0)
  b <- hap_cif(survival::Surv(time, event) ~ age, d, fx$pairs, cause = "relapse",
               xdesign = xdes, freq = fr, times = grid, resample = 0)
  expect_equal(b$coefficients, a$coefficients)
  expect_equal(b$Gcens, a$Gcens)
})

test_that("the default grid is made of every event time of the cause of interest", {
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                 cause = 2, resample = 0)
  expect_identical(fit$times, sort(unique(dat$time[dat$cause == 2])))
})

test_that("the methods return the fit's pieces and the plots are drawn", {
  set.seed(1)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, freq = fr, times = grid,
                 xdesign = function(x, h) c(intercept = 1, A = sum(h == 0)), resample = 40)
  expect_identical(coef(fit), `rownames<-`(fit$coefficients, format(grid, digits = 6)))
  expect_equal(diag(vcov(fit, time = grid[4])), fit$var[4, ])
  expect_output(print(fit), "Resampling tests")
  expect_output(print(summary(fit)), "Time-varying effects")
  expect_error(coef(fit, type = "constant"), "'type'")
  for (type in c("coef", "test")) {
    png <- tempfile(fileext = ".png")
    grDevices::png(png)
    plot(fit, type = type)
    grDevices::dev.off()
    expect_gt(file.size(png), 1000)
  }
  expect_error(plot(fit, which = 3), "'which'")
  expect_error(plot(fit, type = "band"), "'type'")
  expect_error(vcov(fit, type = "all"), "'type'")
  expect_error(vcov(fit, time = "last"), "'time'")
})

test_that("estimated frequencies carry their influence terms, summed per cluster", {
  hf <- hap_freq(fx$pairs)
  expect_identical(fx$pairs$haplotypes, c("A", "B", "C"))
  set.seed(2)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = hf,
                 times = grid, cluster = "centre", resample = 20)
  set.seed(2)
  dflt <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, times = grid,
                  cluster = "centre", resample = 20)
  expect_equal(dflt$var, fit$var)
  expect_false(fit$freq_fixed)
  env <- new.env()
  env$des <- xdes_num
  a <- matrix(0, nrow(dat), 2)
  a[1:30, ] <- rowsum(hf$iid, dat$centre)
  set.seed(2)
  out <- direct("haplocif", direct_args(dat, fx$pairs, grid, 1, 0, 3, 0, 21, 100,
                                        quote(des(x, h)), quote(des(x, h)), env, fit$start,
                                        cluster = dat$centre - 1L, freq = hf$freq,
                                        iidfreq = a, freqdesign = hf$design, freqfixed = 0L))
  expect_equal(unname(fit$var), matrix(out[[15]], length(grid))[, -1])
  expect_equal(as.vector(fit$tests$statistic), out[[20]])
})

test_that("the frequency term of the variance is the pair-prior derivative of the score", {
  hf <- hap_freq(fx$pairs)
  f <- as.double(hf$freq)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = hf,
                 times = grid, resample = 0)
  first <- cumsum(c(0, fx$pairs$npairs))
  G <- pmax(km_before(dat$time, dat$cause == 0), 0.001)
  # d(f_a f_b)/d(log-odds) for the non-reference haplotypes, then the design
  dprior <- function(h) {
    v <- f[h[1] + 1] * f[h[2] + 1] * ((0:1 == h[1]) + (0:1 == h[2]) - 2 * f[1:2])
    drop(crossprod(hf$design, v))
  }
  for (s in c(2, 7, 13)) {
    b <- fit$coefficients[s, ]
    e <- vapply(seq_len(nrow(dat)), function(i) {
      p <- fx$pairs$pairs[first[i] + seq_len(fx$pairs$npairs[i]), , drop = FALSE]
      x <- do.call(rbind, lapply(seq_len(nrow(p)), function(k)
        xdes_num(dat$age[i], as.double(p[k, ]))))
      w <- f[p[, 1] + 1] * f[p[, 2] + 1]
      Fk <- 1 - exp(-drop(x %*% b))
      g <- do.call(rbind, lapply(seq_len(nrow(p)), function(k) dprior(p[k, ])))
      Fi <- sum(w * Fk) / sum(w)
      Di <- colSums(w * x * (1 - Fk)) / sum(w)
      dFq <- colSums(g * Fk) / sum(w) - Fi * colSums(g) / sum(w)
      ri <- (dat$time[i] <= grid[s] && dat$cause[i] == 1) / G[i] - Fi
      c(Di * ri, Di, Di %o% dFq)
    }, numeric(3 + 3 + 6))
    U <- e[1:3, ]
    D <- t(e[4:6, ])
    M <- matrix(rowSums(e[7:12, ]), 3)
    iid <- solve(crossprod(D), U - M %*% t(hf$iid))
    expect_equal(unname(fit$var[s, ]), rowSums(iid^2), tolerance = 1e-6)
  }
})

test_that("a time-varying fit stopped before convergence is reported", {
  expect_warning(
    fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                   times = grid, link = "proportional", maxiter = 2, resample = 0),
    "did not converge")
  expect_false(fit$converged)
  expect_output(print(fit), "did not converge")
  expect_output(print(summary(fit)), "did not converge")
  # at the first grid time the steps still shrink after 100 iterations (few
  # events there: the estimate drifts), which the engine reports
  expect_warning(
    fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                   times = grid, link = "proportional", resample = 0),
    sprintf("did not converge in 100 iterations at 1 grid time \\(first at time %s;", grid[1]))
  expect_false(fit$converged)
  fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
                 times = grid[-1], link = "proportional", resample = 0)
  expect_true(fit$converged)
})

test_that("rows matched to persons by 'id' give the fit of rows in the persons' order", {
  a <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xdes, freq = fr,
               times = grid, resample = 0, cluster = "centre")
  shuffled <- transform(dat, person = seq_len(nrow(dat)))[sample(nrow(dat)), ]
  b <- hap_cif(cbind(time, cause) ~ age, shuffled, fx$pairs, id = "person", xdesign = xdes,
               freq = fr, times = grid, resample = 0, cluster = shuffled$centre)
  expect_equal(b$coefficients, a$coefficients)
  expect_equal(b$var, a$var)
  expect_equal(b$Gcens, a$Gcens)
})

test_that("fits leave no library storage behind", {
  hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = mdes, matched = TRUE,
          zdesign = function(x, hd, hp) c(age2 = (x[["age"]] / 10)^2), freq = fr, times = grid,
          resample = 10)
  expect_equal(live_blocks(), 0)
})

test_that("a singular design is reported, its tests are undefined and its plots still drawn", {
  # The second column is +1 for the ordered pair (A, B) and -1 for (B, A): the
  # tabulated design has full rank, but every person lists both orders with
  # equal weight, so each person's mixed design row is (1, 0).
  sign <- function(x, h) c(1, if (identical(h, c(0, 1))) 1 else if (identical(h, c(1, 0))) -1 else 0)
  expect_silent(expect_warning(
    fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = sign,
                   freq = fr, times = grid, resample = 10),
    "singular at 13 grid time"))
  expect_true(all(is.na(fit$tests$p.value)))
  expect_true(all(is.na(fit$se)))
  png <- tempfile(fileext = ".png")
  grDevices::png(png)
  plot(fit)
  plot(fit, type = "test")
  grDevices::dev.off()
  expect_gt(file.size(png), 1000)
})

test_that("a semiparametric fit stopped before convergence is reported", {
  zdes <- function(x, h) c(B = sum(h == 1))
  xd2 <- function(x, h) c(1, x[["age"]] / 10)
  for (matched in c(FALSE, TRUE)) {
    xd <- if (matched) function(x, hd, hp) xd2(x, hp) else xd2
    zd <- if (matched) function(x, hd, hp) zdes(x, hd) else zdes
    expect_warning(
      fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xd, zdesign = zd,
                     matched = matched, freq = fr, times = grid, resample = 0, maxiter = 2),
      "did not converge")
    expect_false(fit$converged)
    fit <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = xd, zdesign = zd,
                   matched = matched, freq = fr, times = grid, resample = 0, maxiter = 100)
    expect_true(fit$converged)
    expect_lt(max(abs(fit$score)), 1e-6)
  }
})

# Aalen-Johansen estimate of the cumulative incidence of cause 1 at the times
# t, computed from its definition: sum over event times u <= t of
# S(u-) d1(u) / n(u), S the Kaplan-Meier estimate of being free of any event.
aalen_johansen <- function(time, cause, t) {
  u <- sort(unique(time[cause != 0]))
  n <- vapply(u, function(s) sum(time >= s), 1)
  d_all <- vapply(u, function(s) sum(time == s & cause != 0), 1)
  d1 <- vapply(u, function(s) sum(time == s & cause == 1), 1)
  S_before <- c(1, cumprod(1 - d_all / n))[seq_along(u)]
  F <- cumsum(S_before * d1 / n)
  vapply(t, function(s) if (any(u <= s)) F[max(which(u <= s))] else 0, 1)
}

test_that("the intercept-only additive fit is the Aalen-Johansen estimate, with ties", {
  # whole-unit times: events of both causes and censorings share times
  tied <- transform(dat, time = ceiling(time * 2))
  expect_gt(sum(duplicated(tied$time[tied$cause == 1])), 10)
  expect_true(any(tied$time[tied$cause == 0] %in% tied$time[tied$cause != 0]))
  grid <- sort(unique(tied$time[tied$cause == 1]))
  fit <- hap_cif(cbind(time, cause) ~ age, tied, fx$pairs, xdesign = function(x, h) 1,
                 freq = fr, times = grid, resample = 0)
  F <- 1 - exp(-fit$coefficients[, 1])
  expect_equal(F, aalen_johansen(tied$time, tied$cause, grid), tolerance = 1e-8)
  skip_if_not_installed("cmprsk")
  aj <- cmprsk::cuminc(tied$time, tied$cause, cencode = 0)
  expect_equal(F, cmprsk::timepoints(aj, grid)$est["1 1", ], tolerance = 1e-8,
               ignore_attr = TRUE)
})

test_that("no estimate depends on the order of the rows", {
  set.seed(8)
  perm <- sample(nrow(dat))
  d2 <- dat[perm, ]
  for (matched in c(FALSE, TRUE)) {
    des <- if (matched) mdes else xdes
    a <- hap_cif(cbind(time, cause) ~ age, dat, fx$pairs, xdesign = des, matched = matched,
                 freq = fr, times = grid, resample = 0, cluster = "centre")
    b <- hap_cif(cbind(time, cause) ~ age, d2, fx$pairs, xdesign = des, matched = matched,
                 freq = fr, times = grid, resample = 0, cluster = "centre")
    expect_equal(b$coefficients, a$coefficients, tolerance = 1e-10, info = matched)
    expect_equal(b$se, a$se, tolerance = 1e-10, info = matched)
  }
})
