# Tied event times on the record-table entries' ...Ext twins (ties = 1): the events of a
# time jump together (Breslow), a record censored at t is at risk at t and a
# record starting at t is not, and no result depends on the order of the
# records or of the persons.

library(survival)

# Times rounded to whole units: many ties among events, censorings and the
# starts of later records.  Each person's follow-up is cut at a whole time
# into two records with a covariate that changes at the cut.
tied_records <- function(n = 150, seed = 3, split = TRUE) {
  set.seed(seed)
  z1 <- rnorm(n); z2 <- rbinom(n, 1, 0.5)
  t <- ceiling(rexp(n, 0.15 * exp(0.5 * z1 - 0.4 * z2)))
  cens <- ceiling(runif(n, 2, 15))
  entry <- if (split) floor(runif(n, 0, 2)) else rep(0, n)
  keep <- pmin(t, cens) > entry
  d <- data.frame(id = seq_len(sum(keep)) - 1L, entry = entry[keep],
                  time = pmin(t, cens)[keep], status = as.integer(t <= cens)[keep],
                  z1 = z1[keep], z2 = z2[keep])
  if (!split) return(transform(d, start = entry, stop = time, tv = z2)[, c("id", "start", "stop", "status", "z1", "tv")])
  cut <- pmax(d$entry + 1, floor((d$entry + d$time) / 2))
  two <- cut < d$time
  first <- data.frame(id = d$id, start = d$entry, stop = ifelse(two, cut, d$time),
                      status = ifelse(two, 0L, d$status), z1 = d$z1, tv = d$z2)
  second <- data.frame(id = d$id[two], start = cut[two], stop = d$time[two],
                       status = d$status[two], z1 = d$z1[two], tv = 1 - d$z2[two])
  rbind(first, second)
}

cox_env <- design_env(function(x, h) 1, function(z, h) z)

fit_known_pairs <- function(r, ...) {
  n <- max(r$id) + 1
  surv_call(c(0, sort(unique(r$stop[r$status == 1]))), xrec = matrix(1, nrow(r), 1),
            zrec = as.matrix(r[, c("z1", "tv")]), entry = r$start, exit = r$stop, id = r$id,
            status = r$status, pairs = rep(c(0L, 1L), n), npairs = rep(1L, n), nhap = 2,
            px = 1, pz = 2, xdesign = quote(xdes(x, h)), zdesign = quote(zdes(z, h)),
            env = cox_env, ties = 1L, ...)
}

for (case in c("right-censored", "(start, stop] with a time-varying covariate")) {
  test_that(paste("tied events jump together and equal coxph(ties = 'breslow'):", case), {
    r <- tied_records(split = case != "right-censored")
    ev <- r$stop[r$status == 1]
    expect_gt(sum(duplicated(ev)), 30)
    expect_true(any(r$start %in% ev) || case == "right-censored")
    out <- fit_known_pairs(r, iidflag = 1L)
    o <- surv_outputs(out)
    cx <- coxph(Surv(start, stop, status) ~ z1 + tv + cluster(id), r, ties = "breslow")
    expect_equal(out$thetaout, unname(coef(cx)), tolerance = 1e-7)
    expect_equal(sqrt(diag(o$thetarobvar)), sqrt(diag(cx$var)), tolerance = 1e-6)
    base <- basehaz(coxph(Surv(start, stop, status) ~ z1 + tv, r, ties = "breslow"),
                    centered = FALSE)
    expect_equal(o$est[-1, 1], sort(unique(ev)))
    expect_equal(o$est[-1, 2], base$hazard[match(sort(unique(ev)), base$time)], tolerance = 1e-6)
    expect_equal(live_blocks(), 0)
  })
}

# Persons with 1 to 3 pairs, estimated frequencies, tied times, delayed
# entry and two records for some persons.
ambiguous_tied <- function() {
  r <- tied_records(n = 80, seed = 9)
  n <- max(r$id) + 1
  set.seed(4)
  m <- sample(1:3, n, replace = TRUE)
  plist <- lapply(m, function(k) as.vector(t(matrix(sample(0:2, 2 * k, TRUE), k))))
  list(r = r, plist = plist)
}

run_ambiguous <- function(case, rows, persons, name) {
  r <- case$r[rows, ]
  r$id <- match(r$id + 1L, persons) - 1L             # persons renumbered
  plist <- case$plist[persons]
  matched <- name == "haplosurvmatch"
  env <- if (matched) design_env(function(x, hd, hp) c(1, sum(hp == 0)),
                                 function(z, hd, hp) c(sum(hd == 1) + sum(hp == 1), z[1]))
         else design_env(function(x, h) c(1, sum(h == 0)), function(z, h) c(sum(h == 1), z[1]))
  xd <- if (matched) quote(xdes(x, hd, hp)) else quote(xdes(x, h))
  zd <- if (matched) quote(zdes(z, hd, hp)) else quote(zdes(z, h))
  X <- as.matrix(r[, c("z1", "tv")])
  set.seed(5)
  out <- surv_call(c(0, sort(unique(r$stop[r$status == 1]))), X, X, r$start, r$stop, r$id,
                   r$status, unlist(plist), lengths(plist) / 2, nhap = 3, px = 2, pz = 2,
                   xdesign = xd, zdesign = zd, env = env, freq = c(0.5, 0.3, 0.2),
                   freqdesign = diag(2), freqfixed = 0L, ties = 1L, maxiter = 10L,
                   name = name)
  o <- surv_outputs(out)
  list(theta = out$thetaout, se = sqrt(diag(o$thetarobvar)), est = o$est, estvar = o$estvar)
}

for (name in c("haplosurvdes", "haplosurvmatch")) {
  test_that(paste("permuting the records and the persons changes nothing:", name), {
    case <- ambiguous_tied()
    n <- length(case$plist)
    base <- run_ambiguous(case, seq_len(nrow(case$r)), seq_len(n), name)
    set.seed(77)
    perm <- run_ambiguous(case, sample(nrow(case$r)), sample(n), name)
    expect_true(all(is.finite(base$theta)))
    for (out in names(base)) expect_equal(perm[[out]], base[[out]], tolerance = 1e-10, label = out)
    expect_equal(live_blocks(), 0)
  })
}

test_that("ties = 1 needs distinct increasing times", {
  r <- tied_records(n = 30)
  expect_error(surv_call(c(0, 1, 1, 2), xrec = matrix(1, nrow(r), 1), zrec = as.matrix(r[, 5:6]),
                         entry = r$start, exit = r$stop, id = r$id, status = r$status,
                         pairs = rep(c(0L, 1L), max(r$id) + 1), npairs = rep(1L, max(r$id) + 1),
                         nhap = 2, px = 1, pz = 2, xdesign = quote(xdes(x, h)),
                         zdesign = quote(zdes(z, h)), env = cox_env, ties = 1L),
               "distinct and increasing")
  expect_equal(live_blocks(), 0)
})
