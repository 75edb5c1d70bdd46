# The shipped HLA data sets: their documented shape, the matched genotype
# structure of the couples, and the matched workflow on a subset against the
# model's equations written out in R.

library(survival)

hla_loci <- c("A", "B", "C", "DRB1", "DQB1")
typing_cols <- paste0(rep(hla_loci, each = 2), c(".1", ".2"))

hlamatch <- shipped("hlamatch")
hlatyping <- shipped("hlatyping")

# The typing a haplotype pair gives: per locus the two alleles in
# alphabetical order, one row per pair.
typing_of <- function(hap1, hap2) {
  a1 <- do.call(rbind, strsplit(hap1, "-", fixed = TRUE))
  a2 <- do.call(rbind, strsplit(hap2, "-", fixed = TRUE))
  out <- matrix("", length(hap1), 2 * length(hla_loci), dimnames = list(NULL, typing_cols))
  out[, 2 * seq_along(hla_loci) - 1] <- pmin(a1, a2)
  out[, 2 * seq_along(hla_loci)] <- pmax(a1, a2)
  out
}

test_that("both data sets have the documented columns, allele names and untyped loci", {
  cases <- list(list(d = hlamatch, id = "couple", causes = 0:3, flag = "gvhd",
                     haps = list(c("donor.hap1", "donor.hap2"), c("patient.hap1", "patient.hap2"))),
                list(d = hlatyping, id = "id", causes = 0:2, flag = "relapse",
                     haps = list(c("hap1", "hap2"))))
  for (case in cases) {
    d <- case$d
    expect_equal(nrow(d), 1000)
    expect_false(anyDuplicated(d[[case$id]]) > 0)
    expect_true(all(typing_cols %in% names(d)))
    g <- as.matrix(d[, typing_cols])
    for (l in seq_along(hla_loci)) {
      a <- g[, 2 * l - 1:0]
      seen <- unique(a[!is.na(a)])
      expect_true(all(grepl(sprintf("^%s\\*[0-9]{2}:[0-9]{2}$", hla_loci[l]), seen)))
      expect_true(length(seen) >= 15 && length(seen) <= 40)
      # untyped means both alleles missing; typed alleles come unphased (sorted)
      expect_identical(is.na(a[, 1]), is.na(a[, 2]))
      ok <- !is.na(a[, 1])
      expect_true(all(a[ok, 1] <= a[ok, 2]))
    }
    untyped <- rowSums(is.na(g[, 2 * seq_along(hla_loci)]))
    expect_true(mean(untyped > 0) >= 0.05 && mean(untyped > 0) <= 0.10)
    expect_true(all(untyped <= 2))
    expect_setequal(unique(d$cause), case$causes)
    expect_identical(d[[case$flag]], as.integer(d$cause == 1))
    expect_true(all(d$time >= 1 & d$time == round(d$time)))
    # every true pair gives the typing at the loci that were typed
    for (h in case$haps) {
      true <- typing_of(d[[h[1]]], d[[h[2]]])
      expect_true(all(is.na(g) | g == true))
    }
  }
  # couples: one typing (above); typed at every locus, one whole genotype;
  # in some couples different pairs of it
  full <- complete.cases(hlamatch[, typing_cols])
  expect_identical(typing_of(hlamatch$donor.hap1, hlamatch$donor.hap2)[full, ],
                   typing_of(hlamatch$patient.hap1, hlamatch$patient.hap2)[full, ])
  differ <- with(hlamatch, pmin(donor.hap1, donor.hap2) != pmin(patient.hap1, patient.hap2) |
                             pmax(donor.hap1, donor.hap2) != pmax(patient.hap1, patient.hap2))
  expect_true(mean(differ) > 0.1 && mean(differ) < 0.4)
})

# The matched workflow on 120 couples, some untyped at a locus.
couples <- hlamatch[1:120, ]
couples$age <- couples$age - 48
p <- quorvane::hap_pairs(couples[, typing_cols], id = couples$couple)
freq <- p$start_freq
hap_list <- function(p, i) {
  rows <- sum(p$npairs[seq_len(i - 1)]) + seq_len(p$npairs[i])
  lapply(rows, function(r) p$pairs[r, ])
}

test_that("pair lists of HLA typing: labels as typed, pairs agree with the typing, untyped loci widen", {
  expect_identical(p$loci, hla_loci)
  expect_true(all(grepl("^A\\*[0-9:]+-B\\*[0-9:]+-C\\*[0-9:]+-DRB1\\*[0-9:]+-DQB1\\*[0-9:]+$",
                        p$haplotypes)))
  untyped <- rowSums(is.na(couples[, typing_cols])) > 0
  expect_true(any(untyped))
  expect_gt(median(p$npairs[untyped]), median(p$npairs[!untyped]))
  # every listed pair gives the couple's typing wherever a locus was typed
  owner <- rep(seq_along(p$npairs), p$npairs)
  listed <- typing_of(p$haplotypes[p$pairs[, 1] + 1], p$haplotypes[p$pairs[, 2] + 1])
  typed <- as.matrix(couples[owner, typing_cols])
  expect_true(all(is.na(typed) | listed == typed))
  # a typed couple heterozygous at k loci has at most 2^(k-1) resolutions,
  # each listed in both orders
  het <- rowSums(couples[, paste0(hla_loci, ".1")] != couples[, paste0(hla_loci, ".2")])
  expect_true(all((p$npairs <= pmax(2^het, 1))[!untyped]))
})

test_that("matched incidence fit with a pair mismatch solves the model's equations", {
  mis <- quorvane::hap_mismatch(p)
  times <- unname(quantile(couples$time[couples$cause == 1], c(0.3, 0.6, 0.9), type = 1))
  fit <- quorvane::hap_cif(cbind(time, cause) ~ age, couples, p, id = "couple", cause = 1,
                           matched = TRUE, times = times, freq = freq, resample = 0,
                           xdesign = function(x, hd, hp) c(baseline = 1, mis(x, hd, hp)))
  expect_equal(colnames(fit$coefficients), c("baseline", "mismatch(pair)"))
  # the reference: mismatch written out, weights f f f f over every
  # (donor pair, patient pair), Kaplan-Meier censoring weights G(T-) with the
  # events of a time before its censorings
  censored <- couples$cause == 0
  G <- vapply(couples$time, function(t) {
    s <- sort(unique(couples$time[censored & couples$time < t]))
    prod(1 - vapply(s, function(u) sum(censored & couples$time == u) /
                      (sum(couples$time > u) + sum(censored & couples$time == u)), 0))
  }, 0)
  fx <- list(n = nrow(couples), lists = lapply(seq_len(nrow(couples)), function(i) hap_list(p, i)),
             X = cbind(couples$age), Z = cbind(couples$age), ptime = couples$time,
             cause = couples$cause, Gcens = G)
  rows <- reference_rows(fx, function(x, hd, hp) c(1, !setequal(hd, hp)), couples = TRUE)
  for (s in seq_along(times)) {
    score <- function(b) {
      R <- reference_terms(rows, unname(freq), b, times[s], 1)
      drop(crossprod(R$D, reference_residual(fx, R$F, times[s])))
    }
    expect_equal(unname(fit$coefficients[s, ]), newton_root(score, c(0.1, 0)), tolerance = 1e-6)
  }
  expect_equal(live_blocks(), 0)
})

test_that("a matched survival design of the patient's pair alone is the unmatched fit", {
  top <- p$reference          # the most frequent haplotype
  dose <- quorvane::hap_additive(p, top)
  fit_m <- quorvane::hap_surv(Surv(time, gvhd) ~ age, couples, p, id = "couple", matched = TRUE,
                              zdesign = function(x, hd, hp) c(dose(x, hp), age = x[["age"]]),
                              freq = freq, resample = 0)
  fit_u <- quorvane::hap_surv(Surv(time, gvhd) ~ age, couples, p, id = "couple",
                              zdesign = function(x, h) c(dose(x, h), age = x[["age"]]),
                              freq = freq, resample = 0)
  expect_equal(fit_m$entry, "simplehaplosurvmatch")
  expect_equal(coef(fit_m), coef(fit_u), tolerance = 1e-8)
  expect_equal(vcov(fit_m), vcov(fit_u), tolerance = 1e-8)
  expect_equal(fit_m$cumulative, fit_u$cumulative, tolerance = 1e-8)
  expect_equal(live_blocks(), 0)
})
