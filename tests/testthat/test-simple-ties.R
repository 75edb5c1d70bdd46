# Tied event times in the simple survival entries' ...Ext twins (ties = 1): all events of
# a grid time jump together (Breslow), a censoring at t is at risk at t, and
# no fit depends on the order of the rows.

ties_env <- function() {
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zall <- function(x, z, h) z
  env$xdose <- function(x, z, h) c(1, sum(h == 0))
  env$xone_m <- function(x, z, hd, hp) 1
  env$zall_m <- function(x, z, hd, hp) z
  env
}

# survival's lung data: 228 persons, 165 events at 139 distinct times.
lung_sorted <- function() {
  d <- survival::lung[order(survival::lung$time, -survival::lung$status), ]
  d$status <- d$status - 1L
  d
}

test_that("with known pairs and x(h) = 1 tied data give coxph's Breslow fit, both entries", {
  d <- lung_sorted()
  n <- nrow(d)
  expect_gt(sum(duplicated(d$time[d$status == 1])), 20)
  cx <- survival::coxph(survival::Surv(time, status) ~ age + sex, d, ties = "breslow",
                        robust = TRUE)
  base <- survival::basehaz(cx, centered = FALSE)
  times <- c(0, sort(unique(d$time[d$status == 1])))
  z <- cbind(d$age, d$sex)
  for (entry in c("simplehaplosurvdes", "simplehaplosurvmatch")) {
    m <- entry == "simplehaplosurvmatch"
    fit <- simple_fit(times, 0L, x = z, z = z, pairs = rep(0L, 2 * n), npairs = rep(1L, n),
                      nhap = 1, px = 1, pz = 2, env = ties_env(),
                      xdesign = if (m) quote(xone_m(x, z, hd, hp)) else quote(xone(x, z, h)),
                      zdesign = if (m) quote(zall_m(x, z, hd, hp)) else quote(zall(x, z, h)),
                      ties = 1L, exit = d$time, status = d$status, entry = entry)
    expect_equal(fit$thetaout, unname(coef(cx)), tolerance = 1e-7, info = entry)
    expect_equal(sqrt(diag(fit$thetarobvar)), unname(sqrt(diag(cx$var))), tolerance = 1e-6,
                 info = entry)
    expect_equal(fit$Iinv, unname(cx$naive.var), tolerance = 1e-6, info = entry)
    expect_equal(fit$est[, 1], times)
    expect_equal(fit$est[-1, 2], base$hazard[match(times[-1], base$time)], tolerance = 1e-6,
                 info = entry)
  }
  expect_equal(live_blocks(), 0)
})

# The baseline increments of tied data from the defining equations at fixed
# beta and frequencies: the weights use A just before t, the risk set holds
# every person whose exit is at or after t, and
#   dA(t) = (sum_risk Xbar Xtil')^-1 sum over the events at t of Xtil.
tied_baseline_reference <- function(times, exit, status, rows, px, steps) {
  A <- numeric(px)
  out <- matrix(0, steps, px)
  for (s in seq_len(steps)) {
    t <- times[s + 1]
    G <- matrix(0, px, px)
    xtil_events <- numeric(px)
    for (i in which(exit >= t)) {
      r <- rows[[i]]
      w <- r$prior * exp(-pmax(r$X %*% A, 0) * r$e)
      N <- colSums(as.vector(w * r$e) * r$X)
      G <- G + (N / sum(w)) %*% t(N / sum(w * r$e))
      if (status[i] == 1 && exit[i] == t) xtil_events <- xtil_events + N / sum(w * r$e)
    }
    A <- A + solve(G, xtil_events)
    out[s, ] <- A
  }
  out
}

test_that("ambiguous pairs: tied events jump together in the baseline increments", {
  f <- c(0.3, 0.2, 0.25, 0.25)
  set.seed(31)
  n <- 120
  lists <- lapply(seq_len(n), function(i) {
    p <- sample(0:3, 2, replace = TRUE, prob = f)
    if (all(sort(p) == c(0, 3)) || all(sort(p) == c(1, 2))) rbind(c(0, 3), c(1, 2)) else matrix(p, 1)
  })
  z <- rnorm(n)
  time <- ceiling(rexp(n, exp(0.5 * z)) * 4) / 4          # whole quarters: many ties
  status <- rbinom(n, 1, 0.7)
  o <- order(time, -status)
  time <- time[o]; status <- status[o]; z <- z[o]; lists <- lists[o]
  times <- c(0, sort(unique(time[status == 1])))
  expect_lt(length(times) - 1, sum(status) / 2)
  beta <- 0.5
  capture.output(fit <- simple_fit(times, 0L, x = cbind(z), z = cbind(z), pairs = unlist(lapply(lists, t)),
                    npairs = vapply(lists, nrow, 1L), nhap = 4, px = 2, pz = 1,
                    env = ties_env(), xdesign = quote(xdose(x, z, h)),
                    zdesign = quote(zall(x, z, h)), freq = f, betastart = beta,
                    betafixed = 1L, maxiter = 1L, ties = 1L, exit = time, status = status))
  rows <- lapply(seq_len(n), function(i) {
    L <- lists[[i]]
    list(prior = apply(L, 1, function(h) prod(f[h + 1])),
         X = t(apply(L, 1, function(h) c(1, sum(h == 0)))), e = exp(beta * z[i]))
  })
  # risk sets of fewer than 3 persons make G singular
  steps <- sum(vapply(times[-1], function(t) sum(time >= t), 1) >= 3)
  ref <- tied_baseline_reference(times, time, status, rows, 2, steps)
  expect_equal(fit$est[1 + seq_len(steps), 2:3], ref, tolerance = 1e-9)
})

test_that("tied-event inputs are checked: sorted exits, events on the grid", {
  d <- lung_sorted()[1:30, ]
  n <- nrow(d)
  times <- c(0, sort(unique(d$time[d$status == 1])))
  call <- function(...) simple_fit(times, 0L, x = cbind(d$age), z = cbind(d$age),
    pairs = rep(0L, 2 * n), npairs = rep(1L, n), nhap = 1, px = 1, pz = 1, env = ties_env(),
    xdesign = quote(xone(x, z, h)), zdesign = quote(zall(x, z, h)), ties = 1L, ...)
  expect_error(call(exit = rev(d$time), status = rev(d$status)), "sorted by exit time")
  expect_error(call(exit = d$time + 0.5, status = d$status), "is not a grid time")
  expect_error(call(exit = d$time, status = replace(d$status, d$status == 1 & d$time == times[3], 0L)),
               "grid time 2 .* holds no event")
  expect_equal(live_blocks(), 0)
})

# Front-end fits on data with rounded times, and again on a random
# permutation of the rows.
expect_row_order_free <- function(fit, refit) {
  expect_equal(refit$theta, fit$theta, tolerance = 1e-10)
  expect_equal(refit$coefficients, fit$coefficients, tolerance = 1e-10)
  expect_equal(refit$vcov, fit$vcov, tolerance = 1e-10)
  expect_equal(refit$cumulative, fit$cumulative, tolerance = 1e-10)
  expect_equal(refit$cumulative_se, fit$cumulative_se, tolerance = 1e-10)
  expect_equal(refit$tests, fit$tests, tolerance = 1e-10)
}

test_that("no fit depends on the order of the rows, unmatched and matched", {
  e <- new.env()
  utils::data("hapsurv", "hapmatch", package = "quorvane", envir = e)
  d <- e$hapsurv[1:250, ]
  d$age <- d$age - 50
  d$time <- ceiling(d$time * 2) / 2
  expect_gt(sum(duplicated(d$time[d$status == 1])), 100)
  p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$id)
  expect_gt(sum(p$npairs > 1), 20)
  fit_on <- function(data) {
    force(data)
    set.seed(2)
    quorvane::hap_surv(survival::Surv(time, status) ~ age, data, p, id = "id",
                       haplotype = "G-T-A-T", resample = 25, method = "simple")
  }
  fit <- fit_on(d)
  set.seed(99)
  expect_row_order_free(fit, fit_on(d[sample(nrow(d)), ]))
  expect_row_order_free(fit, fit_on(d[rev(seq_len(nrow(d))), ]))

  m <- e$hapmatch[1:200, ]
  m$age <- m$age - 45
  m$time <- ceiling(m$time)
  expect_gt(sum(duplicated(m$time[m$status == 1])), 50)
  pm <- quorvane::hap_pairs(m[, grep("^snp", names(m))], id = m$couple)
  mis <- quorvane::hap_mismatch(pm)
  fit_m <- function(data) {
    force(data)
    set.seed(3)
    quorvane::hap_surv(survival::Surv(time, status) ~ age, data, pm, id = "couple",
                       matched = TRUE, resample = 25, method = "simple",
                       zdesign = function(x, hd, hp) c(mis(x, hd, hp), age = x[["age"]]))
  }
  fitm <- fit_m(m)
  set.seed(98)
  expect_row_order_free(fitm, fit_m(m[sample(nrow(m)), ]))
  expect_equal(live_blocks(), 0)
})

test_that("no fit depends on the order of the persons in the pairs", {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[1:200, ]
  d$age <- d$age - 50
  d$time <- ceiling(d$time * 2) / 2
  geno <- function(data) quorvane::hap_pairs(data[, grep("^snp", names(data))], id = data$id)
  p <- geno(d)
  p_rev <- geno(d[rev(seq_len(nrow(d))), ])
  expect_false(identical(p$persons, p_rev$persons))
  fit_with <- function(pairs) {
    set.seed(4)
    quorvane::hap_surv(survival::Surv(time, status) ~ age, d, pairs, id = "id",
                       haplotype = "G-T-A-T", freq = p$start_freq, resample = 20,
                       method = "simple")
  }
  expect_row_order_free(fit_with(p), fit_with(p_rev))
})
