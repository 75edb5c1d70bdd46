# The progressive enumeration: pruning on each person's posterior, persons
# never typed at some or all loci, locus labels, and the guard on lists that
# cannot be pruned.

hp <- quorvane::hap_pairs

# Typing at 3 loci of 4, 3 and 4 alleles from six haplotypes in linkage, with
# whole loci never typed for some persons and single alleles missing.
registry_typing <- function(n = 60, seed = 3) {
  set.seed(seed)
  founders <- rbind(c(1, 1, 1), c(2, 2, 2), c(3, 1, 4), c(4, 3, 2), c(1, 2, 3), c(2, 3, 4))
  f <- c(0.3, 0.25, 0.15, 0.12, 0.1, 0.08)
  h1 <- founders[sample.int(6, n, TRUE, f), ]
  h2 <- founders[sample.int(6, n, TRUE, f), ]
  g <- matrix(0L, n, 6)
  g[, c(1, 3, 5)] <- h1
  g[, c(2, 4, 6)] <- h2
  g[1:4, 1:2] <- 0L            # never typed at locus 1
  g[5:7, 3:4] <- 0L            # never typed at locus 2
  g[8:9, 3:6] <- 0L            # typed at locus 1 only
  g[10, ] <- 0L                # typed nowhere
  g[11:13, 5] <- 0L            # one allele missing
  colnames(g) <- c("A_1", "A_2", "B_1", "B_2", "DR_1", "DR_2")
  g
}

# EM in R on the listed pairs (a data frame of person, hap1, hap2): the
# frequencies, the log-likelihood and every listed pair's posterior.
em_on_pairs <- function(listed, iterations = 3000) {
  haps <- sort(unique(c(listed$hap1, listed$hap2)))
  a <- match(listed$hap1, haps); b <- match(listed$hap2, haps)
  person <- match(listed$person, unique(listed$person))
  f <- rep(1 / length(haps), length(haps))
  for (it in seq_len(iterations)) {
    w <- f[a] * f[b]
    post <- w / rowsum(w, person, reorder = FALSE)[person]
    f <- rowsum(c(post, post), c(a, b), reorder = TRUE)[, 1] / (2 * max(person))
  }
  w <- f[a] * f[b]
  total <- rowsum(w, person, reorder = FALSE)[, 1]
  list(freq = stats::setNames(f, haps), loglik = sum(log(total)), posterior = w / total[person])
}

test_that("pruning keeps every pair of real posterior weight, against the full enumeration", {
  g <- registry_typing()
  full <- hp(g, min_freq = 0, min_posterior = 0)
  ref <- em_on_pairs(as.data.frame(full))
  full_rows <- as.data.frame(full)
  for (threshold in c(1e-3, 1e-2)) {
    pruned <- hp(g, min_freq = 0, min_posterior = threshold)
    kept <- paste(as.data.frame(pruned)$person, as.data.frame(pruned)$hap1,
                  as.data.frame(pruned)$hap2)
    every <- paste(full_rows$person, full_rows$hap1, full_rows$hap2)
    # A kept pair is a compatible pair, and every pair whose posterior at the
    # full lists' maximum is well above the threshold is kept.
    expect_true(all(kept %in% every))
    expect_true(all(every[ref$posterior >= 10 * threshold] %in% kept), info = threshold)
    expect_lt(nrow(pruned$pairs), nrow(full$pairs))
    # The maximum on the pruned lists lies below the full lists' (every
    # genotype probability is smaller) but not below the full maximum's
    # frequencies evaluated on the pruned lists, L + sum log(1 - d_i), with
    # d_i person i's posterior weight left out.
    pruned_loglik <- em_on_pairs(as.data.frame(pruned))$loglik
    d <- tapply(ref$posterior * !every %in% kept, full_rows$person, sum)
    expect_lte(pruned_loglik, ref$loglik + 1e-6)
    expect_gte(pruned_loglik, ref$loglik + sum(log1p(-d)) - 1e-6)
    expect_lt(sum(d), 0.5)
    expect_lt(abs(pruned$em$loglik - pruned_loglik), 1e-5)
    # What is left out is counted and weighed per person.
    left <- tapply(!every %in% kept, full_rows$person, sum)[pruned$persons]
    expect_true(all(pruned$left_out >= (left > 0)))
    expect_true(all(pruned$dropped_mass[left == 0] == 0))
    expect_output(print(pruned), "pairs of low posterior probability left out")
    # with min_freq = 0 pruning is all that leaves pairs out, and the print
    # says how many and the largest share of a person's probability
    expect_equal(pruned$pruned[["pairs"]], sum(pruned$left_out))
    expect_equal(pruned$pruned[["largest_mass"]], max(pruned$dropped_mass))
    expect_output(print(pruned), sprintf("of them %d pruned while the loci were added .* at most %s of one",
                                         sum(pruned$left_out),
                                         format(signif(max(pruned$dropped_mass), 3))))
  }
})

test_that("persons typed at one locus or none contribute through the frequencies only", {
  g <- registry_typing()
  p <- hp(g, min_freq = 0)
  expect_equal(p$typed_loci[8:10], c(1L, 1L, 0L))
  expect_output(print(p), "3 persons typed at one locus or none \\(1 at none\\)")
  # The person typed nowhere lists the pairs of the kept haplotypes, each with
  # its prior probability f_a f_b: every pair of weight above the threshold.
  f <- p$start_freq
  strong <- outer(f, f) >= 10 * 1e-7
  want <- sort(paste(rep(names(f), length(f))[strong], rep(names(f), each = length(f))[strong],
                     sep = "|"))
  expect_true(all(want %in% pair_set(p, 10)))
  # Without that person the frequency fit is the same: the person's genotype
  # has probability 1 whatever the frequencies.
  q <- hp(g[-10, ], min_freq = 0)
  common <- intersect(names(q$start_freq), names(p$start_freq))
  expect_equal(p$start_freq[common], q$start_freq[common], tolerance = 1e-4)
  expect_lt(abs(p$em$loglik - q$em$loglik), 1e-4)
})

test_that("locus labels come from the column pairs as users name them", {
  cases <- list(c("DQB.a1", "DQB.a2", "DQB"), c("A_1", "A_2", "A"), c("DRB1.1", "DRB1.2", "DRB1"),
                c("Ca", "Cb", "C"), c("HLA-A_allele1", "HLA-A_allele2", "HLA-A"),
                c("HLA_A1", "HLA_A2", "HLA_A"))
  for (cs in cases) {
    g <- data.frame(c("01", "02"), c("02", "02"), c(1, 2), c(2, 2))
    names(g) <- c(cs[1:2], "B.1", "B.2")
    expect_equal(hp(g)$loci, c(cs[3], "B"), info = cs[1])
  }
  g <- data.frame(x1 = c(1, 2), x2 = c(2, 2), y1 = c(1, 1), y2 = c(2, 1))
  expect_equal(hp(g, locus_label = c("DQB1", "DRB1"))$loci, c("DQB1", "DRB1"))
  expect_error(hp(g, loci = c("a", "b"), locus_label = c("c", "d")), "'loci' or as 'locus_label'")
  names(g) <- c("DQB.a1", "DQB.a2", "DRB.a1", "DRB.a2")
  expect_error(hp(g, memory_limit = 10), "adding locus 'DQB' \\(1 of 2\\)")
})

test_that("allele names in HLA nomenclature are kept as given", {
  g <- data.frame(A.1 = c("A*02:01", "A*01:01", "A*02:01"), A.2 = c("A*01:01", "A*01:01", NA),
                  B.1 = c("08:01", "07:02", "0801"), B.2 = c("07:02", "07:02", "0702"))
  p <- hp(g, min_freq = 0)
  expect_setequal(unlist(p$alleles), c("A*01:01", "A*02:01", "07:02", "08:01", "0702", "0801"))
  expect_true("A*01:01-07:02" %in% p$haplotypes)
  expect_true(all(grepl("^A\\*0[12]:01-(07:02|08:01|0702|0801)$", p$haplotypes)))
})

test_that("a genotype without phase information is stopped by the guard before it is listed", {
  # Heterozygous at 30 loci, alone: every phase is equally likely, so no pair
  # can be pruned and the list doubles at every locus.
  g <- matrix(rep(c(1L, 2L), 30), 1)
  err <- tryCatch(hp(g), error = conditionMessage)
  expect_match(err, "^hap_pairs: adding locus 'L[0-9]+' \\([0-9]+ of 30\\) needs about [0-9.]+ GB, above memory_limit \\(2 GB\\); most of it comes from persons '1'")
  step <- as.integer(sub(".*\\(([0-9]+) of 30\\).*", "\\1", err))
  # The guard reads the size of a step before taking it: the error comes at a
  # step whose list (2^step pairs) would not fit, long before the 30th.
  expect_lt(step, 25)
  expect_gt(2^step * 120, 1e8)
  expect_equal(live_blocks(), 0)
})

# Typing at 4 loci of 12 to 20 alleles in linkage, 15% of the persons never
# typed at one or two whole loci: ambiguous enough that EM starts disagree on
# which rare haplotypes carry weight.
ambiguous_typing <- function(n = 80, seed = 1) {
  set.seed(seed)
  m <- c(12, 17, 20, 14)
  draw <- function() {
    H <- matrix(0L, n, 4)
    H[, 1] <- sample.int(m[1], n, TRUE, seq_len(m[1])^-1.5)
    for (l in 2:4) {
      linked <- stats::runif(n) < 0.75
      H[, l] <- ifelse(linked, (H[, l - 1] * 7L) %% m[l] + 1L,
                       sample.int(m[l], n, TRUE, seq_len(m[l])^-1.5))
    }
    H
  }
  H1 <- draw(); H2 <- draw()
  g <- matrix(0L, n, 8)
  g[, c(1, 3, 5, 7)] <- H1 + 100L
  g[, c(2, 4, 6, 8)] <- H2 + 100L
  for (i in sample.int(n, round(0.15 * n))) {
    for (l in sample.int(4, sample.int(2, 1))) g[i, 2 * l - 1:0] <- 0L
  }
  colnames(g) <- paste0(rep(c("A", "B", "C", "DR"), each = 2), c("_1", "_2"))
  g
}

test_that("the pairs and frequencies depend on the data alone, and leave the caller's random numbers alone", {
  g <- ambiguous_typing()
  set.seed(101)
  before <- .Random.seed
  first <- hp(g)
  expect_identical(.Random.seed, before)
  freq_first <- suppressWarnings(quorvane::hap_freq(first))
  expect_identical(.Random.seed, before)
  set.seed(202)
  second <- hp(g)
  freq_second <- suppressWarnings(quorvane::hap_freq(second))
  expect_identical(as.data.frame(second), as.data.frame(first))
  expect_identical(second$start_freq, first$start_freq)
  expect_identical(freq_second$freq, freq_first$freq)
  # A session that never drew a random number still has none after the call.
  withr::with_preserve_seed({
    rm(".Random.seed", envir = globalenv())
    hp(g)
    expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  })
})
