# hap_cif() with survival's conventions: subset and na.action leave persons
# out with their pair lists, checked against the data and pair list cut by
# hand and against cmprsk's cuminc(); and a fit saved with saveRDS() used in a
# new R session.

# Persons P001.. with haplotypes A, B and the reference C: each lists the true
# pair and sometimes another; causes 1 and 2 compete, 0 is censoring.
conventions_fixture <- function(n = 120, seed = 5) {
  set.seed(seed)
  true <- matrix(sample(c("A", "B", "C"), 2 * n, TRUE, c(0.3, 0.2, 0.5)), n)
  lists <- lapply(seq_len(n), function(i) {
    p <- unique(rbind(true[i, ], rev(true[i, ])))
    if (runif(1) < 0.4) {
      other <- sample(c("A", "B", "C"), 2, TRUE)
      p <- unique(rbind(p, other, rev(other)))
    }
    p
  })
  ids <- sprintf("P%03d", seq_len(n))
  names(lists) <- ids
  age <- round(runif(n, 20, 70))
  t1 <- rexp(n, 0.15 * (1 + rowSums(true == "A")))
  t2 <- rexp(n, 0.1)
  cens <- runif(n, 1, 8)
  d <- data.frame(id = ids, time = round(pmin(t1, t2, cens), 3),
                  cause = ifelse(cens <= pmin(t1, t2), 0, ifelse(t1 < t2, 1, 2)),
                  age = age, centre = rep(1:30, length.out = n), row.names = ids)
  list(d = d, lists = lists)
}

cut_pairs <- function(lists) hap_pairs(pairs = lists, reference = "C", ordered = TRUE)

fx <- conventions_fixture()
d <- fx$d
d$age[c(4, 20)] <- NA
d$time[33] <- NA
all_pairs <- cut_pairs(fx$lists)

test_that("subset and na.action give the fit of the data and pair list cut by hand", {
  complete <- !is.na(d$age) & !is.na(d$time)
  cases <- list(
    list(subset = NULL, args = list(cluster = "centre")),
    list(subset = quote(time > 0.3),
         args = list(cluster = d$centre, Gcens = exp(-0.1 * d$time), id = d$id)),
    list(subset = quote(centre <= 20), args = list(id = "id")))
  fields <- c("times", "coefficients", "se", "var", "iid", "gamma", "vcov_gamma",
              "iid_gamma", "tests", "constant", "Gcens", "cluster", "freq", "n", "nclust",
              "event_times", "start", "score", "score_gamma")
  for (cs in cases) {
    selected <- if (is.null(cs$subset)) rep(TRUE, nrow(d)) else eval(cs$subset, d) %in% TRUE
    cs$keep <- complete & selected
    set.seed(3)
    fit <- do.call(hap_cif, c(list(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A",
                                   resample = 20, subset = cs$subset), cs$args))
    by_hand <- lapply(cs$args, function(v) if (length(v) > 1L) v[cs$keep] else v)
    set.seed(3)
    ref <- do.call(hap_cif, c(list(cbind(time, cause) ~ age, d[cs$keep, ],
                                   cut_pairs(fx$lists[cs$keep]), haplotype = "A",
                                   resample = 20), by_hand))
    for (f in fields) expect_equal(fit[[f]], ref[[f]], tolerance = 1e-7, label = f)
    gone <- which(!complete & selected)
    expect_s3_class(fit$na.action, "omit")
    expect_equal(attr(fit$na.action, "persons"), d$id[gone])
    expect_output(print(fit), sprintf("%d persons? left out for missing values \\(%d rows? of 'data'\\): %s",
                                      length(gone), length(gone), d$id[gone[1]]))
    expect_equal(nrow(augment(fit)), sum(cs$keep))
  }
  expect_error(hap_cif(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A", resample = 0,
                       na.action = na.fail),
               "'data' has a missing value in 'age' \\(row 4\\)")
  expect_error(hap_cif(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A", resample = 0,
                       cluster = d$centre[-1]),
               "'cluster' must have one value per row of 'data' \\(120\\), not 119")
})

test_that("a frequency fit applies when it is of the persons kept, and is refused otherwise", {
  keep <- !is.na(d$age) & !is.na(d$time)
  kept_pairs <- cut_pairs(fx$lists[keep])
  fit <- hap_cif(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A", resample = 0,
                 freq = hap_freq(kept_pairs))
  ref <- hap_cif(cbind(time, cause) ~ age, d[keep, ], kept_pairs, haplotype = "A",
                 resample = 0)
  expect_equal(fit$var, ref$var, tolerance = 1e-7)
  expect_equal(fit$vcov_gamma, ref$vcov_gamma, tolerance = 1e-7)
  expect_error(hap_cif(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A", resample = 0,
                       freq = hap_freq(all_pairs)),
               "'freq' is a hap_freq\\(\\) fit of 120 persons, 3 of whom this fit leaves out")
})

test_that("the intercept-only additive fit with na.omit is cuminc() of the complete cases", {
  skip_if_not_installed("cmprsk")
  cc <- d[!is.na(d$age) & !is.na(d$time), ]
  fit <- hap_cif(cbind(time, cause) ~ age, d, all_pairs, xdesign = function(x, h) 1,
                 freq = c(0.3, 0.2, 0.5), times = "events", resample = 0)
  aj <- cmprsk::cuminc(cc$time, cc$cause, cencode = 0)
  expect_equal(1 - exp(-fit$coefficients[, 1]),
               cmprsk::timepoints(aj, fit$times)$est["1 1", ], tolerance = 1e-8,
               ignore_attr = TRUE)
})

test_that("a saved fit prints and predicts the same in a new R session", {
  skip_if_not_installed("callr")
  path <- withr::local_tempfile(fileext = ".rds")
  set.seed(4)
  fit <- hap_cif(cbind(time, cause) ~ age, d, all_pairs, haplotype = "A", resample = 20,
                 subset = centre <= 25)
  saveRDS(fit, path)
  nd <- data.frame(age = c(30, 50))
  here <- list(printed = utils::capture.output(print(fit), print(summary(fit))),
               curves = predict(fit, nd, dose = 0:1, times = c(1, 3)),
               augmented = as.data.frame(augment(fit, time = 2)))
  there <- callr::r(function(path, nd, lib) {
    .libPaths(c(lib, .libPaths()))
    library(quorvane)
    fit <- readRDS(path)
    list(printed = utils::capture.output(print(fit), print(summary(fit))),
         curves = predict(fit, nd, dose = 0:1, times = c(1, 3)),
         augmented = as.data.frame(augment(fit, time = 2)))
  }, list(path = path, nd = nd, lib = .libPaths()[1]))
  expect_equal(there, here)
  expect_true(any(grepl("persons left out for missing values", here$printed)))
})
