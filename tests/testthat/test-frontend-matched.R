# Matched donor/patient couples through hap_surv(): equal to direct calls of
# the matched entries, and couples with a single pair fit like persons.

library(survival)

couples <- function(n = 120) {
  e <- new.env()
  utils::data("hapmatch", package = "quorvane", envir = e)
  d <- e$hapmatch[seq_len(n), ]
  d$age <- d$age - 45
  d$time <- d$time + seq_len(n) * 1e-5      # distinct times
  d
}
d <- couples()
p <- quorvane::hap_pairs(d[, grep("^snp", names(d))], id = d$couple)
K <- length(p$haplotypes) - 1L
risk <- match("G-T-A-C", p$haplotypes) - 1
mis <- quorvane::hap_mismatch(p)
dose <- quorvane::hap_additive(p, "G-T-A-C")
zdes <- function(x, hd, hp) c(mis(x, hd, hp), dose(x, hp), age = x[["age"]])
# The same design written out: the entries bind the covariate row to "z".
env <- new.env()
env$xd <- function(x, hd, hp) 1
env$zd <- function(z, hd, hp) c(any(sort(hd) != sort(hp)), sum(hp == risk), z[1])

# A direct call of a matched entry with the front end's defaults: estimated
# frequencies starting from the pairs' EM values, 30 iterations, no tests.
direct <- function(name, times, xrec, entry, exit, id, status, persons) {
  rows <- unlist(lapply(persons, function(i)
    sum(p$npairs[seq_len(i - 1)]) + seq_len(p$npairs[i])))
  start <- log(p$start_freq[1:K] / p$start_freq[K + 1])
  surv_call(times, cbind(xrec), cbind(xrec), entry, exit, id, status,
            pairs = as.integer(t(p$pairs[rows, ])), npairs = p$npairs[persons], nhap = K + 1L,
            px = 1L, pz = 3L, xdesign = quote(xd(x, hd, hp)), zdesign = quote(zd(z, hd, hp)),
            env = env, gamma = start, freqdesign = diag(K), freqfixed = 0L, maxiter = 30L,
            name = name)
}

expect_same_fit <- function(fit, out) {
  expect_equal(unname(fit$theta), out$thetaout)
  expect_equal(unname(c(fit$vcov)), out$thetarobvar)
  expect_equal(fit$cumulative[[2]], matrix(out$est, length(fit$times))[, 2])
  expect_equal(unname(fit$freq), out$freq)
}

test_that("one row per couple: the simple matched entry, called as directly", {
  fit <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "couple", matched = TRUE,
                            zdesign = zdes, resample = 0)
  expect_equal(fit$entry, "simplehaplosurvmatch")
  o <- order(d$time)
  ev <- which(d$status[o] == 1)
  out <- direct("simplehaplosurvmatch", c(0, d$time[o][ev]), d$age[o], 0, 0, ev - 1L, 0L, o)
  expect_same_fit(fit, out)
  expect_equal(names(coef(fit)), c("mismatch(pair)", "dose(G-T-A-C)", "age"))
  expect_equal(live_blocks(), 0)
})

test_that("follow-up split into records: the record matched entry, and the same fit", {
  r <- rbind(transform(d, start = 0, stop = time / 2, status = 0),
             transform(d, start = time / 2, stop = time))
  fit <- quorvane::hap_surv(Surv(start, stop, status) ~ age, r, p, id = "couple",
                            matched = TRUE, zdesign = zdes, resample = 0)
  expect_equal(fit$entry, "haplosurvmatch")
  o <- order(match(r$couple, p$persons), r$start)
  out <- direct("haplosurvmatch", c(0, sort(r$stop[r$status == 1])), r$age[o], r$start[o],
                r$stop[o], match(r$couple[o], p$persons) - 1L, r$status[o], seq_len(nrow(d)))
  expect_same_fit(fit, out)
  simple <- quorvane::hap_surv(Surv(time, status) ~ age, d, p, id = "couple", matched = TRUE,
                               zdesign = zdes, resample = 0)
  expect_equal(coef(fit), coef(simple), tolerance = 1e-6)
  expect_equal(vcov(fit), vcov(simple), tolerance = 1e-6)
})

test_that("couples with a single pair fit like unmatched persons, through both entries", {
  known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$patient.hap1[i], d$patient.hap2[i]), 1))
  names(known) <- d$couple
  one <- quorvane::hap_pairs(pairs = known, min_freq = 0)
  dose1 <- quorvane::hap_additive(one, "G-T-A-C")
  for (method in c("simple", "records")) {
    run <- function(...) {
      set.seed(5)
      quorvane::hap_surv(Surv(time, status) ~ age, d, one, id = "couple", method = method,
                         resample = 20, ...)
    }
    m <- run(matched = TRUE, zdesign = function(x, hd, hp) c(dose1(x, hp), x[["age"]]))
    u <- run(zdesign = function(x, h) c(dose1(x, h), x[["age"]]))
    expect_match(m$entry, "match$")
    for (part in c("theta", "vcov", "cumulative", "cumulative_se", "freq", "tests"))
      expect_equal(m[[part]], u[[part]], info = paste(method, part))
  }
})

test_that("in the shipped couples both members carry a pair of the couple's one list", {
  e <- new.env()
  utils::data("hapmatch", package = "quorvane", envir = e)
  m <- e$hapmatch
  lists <- as.data.frame(quorvane::hap_pairs(m[, grep("^snp", names(m))], id = m$couple,
                                             min_freq = 0))
  listed <- paste(lists$person, lists$hap1, lists$hap2)
  expect_true(all(paste(m$couple, m$donor.hap1, m$donor.hap2) %in% listed))
  expect_true(all(paste(m$couple, m$patient.hap1, m$patient.hap2) %in% listed))
  differ <- paste(pmin(m$donor.hap1, m$donor.hap2), pmax(m$donor.hap1, m$donor.hap2)) !=
    paste(pmin(m$patient.hap1, m$patient.hap2), pmax(m$patient.hap1, m$patient.hap2))
  expect_gt(sum(differ), 20)
})
