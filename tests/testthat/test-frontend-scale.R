# Pair lists and frequencies at scale: missing-allele codes, pruning and its
# report, the memory guard, the C++ EM from several starts, standard errors
# where the information is singular, and the dosage layout.

hp <- quorvane::hap_pairs

test_that("alleles coded 0 are missing and widen the person's pairs to every allele seen", {
  g <- data.frame(a1 = c(1, 1, 2, 0), a2 = c(2, 1, 2, 2), b1 = c(5, 5, 6, 6),
                  b2 = c(5, 6, 6, 0))
  p <- hp(g, min_freq = 0, min_posterior = 0)
  # By hand, person 4: locus a is (any, 2), locus b is (6, any), with the
  # alleles seen: a in {1, 2}, b in {5, 6}.  Haplotype pairs (x-y, u-v) with
  # 2 in {x, u} and 6 in {y, v}.
  want <- character(0)
  for (x in 1:2) for (u in 1:2) for (y in 5:6) for (v in 5:6)
    if (2 %in% c(x, u) && 6 %in% c(y, v)) want <- c(want, paste0(x, "-", y, "|", u, "-", v))
  expect_equal(pair_set(p, 4), sort(want))
  expect_false(any(grepl("(^|-)0(-|$)", p$haplotypes)))
  # miss_val = NA keeps 0 as an allele.
  q <- hp(g, min_freq = 0, min_posterior = 0, miss_val = NA)
  expect_true("0" %in% q$alleles$a)
  expect_equal(pair_set(q, 4), sort(c("0-6|2-0", "2-0|0-6", "0-0|2-6", "2-6|0-0")))
  # A ready-made NA and a custom code are missing as well.
  r <- hp(transform(g, a1 = c(1, 1, 2, -9)), min_freq = 0, min_posterior = 0,
          miss_val = c(-9, 0, NA))
  expect_equal(pair_set(r, 4), sort(want))
})

test_that("SNP dosages give the lists of the equivalent allele pairs", {
  set.seed(3)
  M <- matrix(sample(0:2, 40 * 4, TRUE), 40, dimnames = list(paste0("p", 1:40), paste0("rs", 1:4)))
  M[sample(length(M), 8)] <- NA
  G <- matrix(NA_character_, 40, 8, dimnames = list(rownames(M), NULL))
  G[, c(1, 3, 5, 7)] <- ifelse(M == 2, "T", "C")
  G[, c(2, 4, 6, 8)] <- ifelse(M == 0, "C", "T")
  set.seed(9); a <- hp(dosage = M, alleles = c("C", "T"))
  set.seed(9); b <- hp(G, loci = colnames(M))
  for (f in c("npairs", "pairs", "haplotypes", "persons", "loci", "start_freq", "dropped_mass"))
    expect_equal(a[[f]], b[[f]], info = f)
  # Default labels: 1 for no copy of the counted allele, 2 for a copy.
  d <- hp(dosage = M[, 1:2])
  expect_setequal(unlist(d$alleles), c("1", "2"))
  expect_error(hp(dosage = M + 0.5), "'dosage' must hold 0, 1, 2 or NA")
})

test_that("pruning keeps every compatible pair of the retained haplotypes and reports the rest", {
  # Two blocks of complete linkage: the genotypes need only A-C-G and T-G-A,
  # persons 5-6 are doubly heterozygous at two loci and missing the third.
  g <- data.frame(l1a = c("A", "A", "T", "A", "A", "A"), l1b = c("A", "T", "T", "T", "T", "T"),
                  l2a = c("C", "C", "G", "C", "C", "C"), l2b = c("C", "G", "G", "G", "G", "G"),
                  l3a = c("G", "G", "A", "G", NA, NA), l3b = c("G", "A", "A", "A", NA, NA))
  full <- hp(g, min_freq = 0, min_posterior = 0)
  pruned <- hp(g, min_freq = 0)
  expect_setequal(pruned$haplotypes, c("A-C-G", "T-G-A"))
  expect_gt(length(full$haplotypes), 2)
  # Each person lists the compatible pairs of the two retained haplotypes.
  for (i in 1:6) {
    keep <- vapply(strsplit(pair_set(full, i), "|", fixed = TRUE),
                   function(x) all(x %in% pruned$haplotypes), logical(1))
    expect_equal(pair_set(pruned, i), pair_set(full, i)[keep], info = i)
  }
  expect_true(all(pruned$dropped_mass >= 0 & pruned$dropped_mass < 1e-6))
  expect_equal(names(pruned$dropped_mass), pruned$persons)
  expect_output(print(pruned), "Probability of the pairs left out")
})

test_that("the memory guard stops before the enumeration and names the locus and persons", {
  set.seed(2)
  g <- as.data.frame(matrix(sample(1:30, 6 * 8, TRUE), 8, 6))
  g[3, 3:6] <- 0       # person 3 is untyped at loci 2 and 3
  expect_error(hp(g, memory_limit = 1e5, min_posterior = 0),
               "adding locus 'L[23]' .* above memory_limit .*persons '3' .*untyped at L2, L3.*fewer loci.*min_posterior")
  expect_equal(live_blocks(), 0)
})

test_that("the EM from several starts is reproducible with set.seed and reports its starts", {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  g <- e$hapsurv[, grep("^snp", names(e$hapsurv))]
  set.seed(4); a <- hp(g, n_starts = 4)
  set.seed(4); b <- hp(g, n_starts = 4)
  expect_identical(a$em, b$em)
  expect_length(a$em$starts_loglik, 4)
  expect_equal(a$em$loglik, max(a$em$starts_loglik))
  set.seed(4); x <- runif(1)
  set.seed(4); hp(g, n_starts = 4); y <- runif(1)
  expect_identical(x, y)    # the caller's random numbers are left as they were
  set.seed(7); fa <- quorvane::hap_freq(a, inbreed = 0.05, n_starts = 3)
  set.seed(7); fb <- quorvane::hap_freq(a, inbreed = 0.05, n_starts = 3)
  expect_identical(fa$freq, fb$freq)
  expect_identical(fa$em$starts_loglik, fb$em$starts_loglik)
})

test_that("the EM maximum has the log-likelihood of the C++ genotype likelihood and zero score", {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  p <- hp(e$hapsurv[, grep("^snp", names(e$hapsurv))])
  n <- length(p$npairs); K <- length(p$haplotypes) - 1L
  inbreed <- rep(c(0, 0.1), length.out = n)
  fit <- quorvane::hap_freq(p, inbreed = inbreed)
  ll <- call_entry("genoLogLikeCall", pairs = as.integer(t(p$pairs)), npairs = p$npairs,
                   nhap = as.integer(K + 1L), unused = 0L, npersons = as.integer(n),
                   freq = as.double(fit$freq), inbreed = inbreed, loglik = 0,
                   score = double(K), personscore = double(n * K), d2loglik = double(K * K))
  expect_equal(fit$loglik, ll$loglik, tolerance = 1e-12)
  expect_equal(fit$em$loglik, ll$loglik, tolerance = 1e-8)
  # The information is minus the second derivative of genoLogLikeHpCall.
  hpd <- call_entry("genoLogLikeHpCall", as.integer(t(p$pairs)), p$npairs, as.integer(K + 1L),
                    3L, as.integer(n), log(fit$freq[1:K] / fit$freq[K + 1]), inbreed, 0,
                    double(K), double(n * K), double(K * K))
  expect_equal(solve(fit$infinv), -matrix(hpd[[11]], K), tolerance = 1e-8,
               ignore_attr = TRUE)
  expect_lt(max(abs(hpd[[9]])), 1e-6)
  expect_equal(live_blocks(), 0)
})

test_that("an unidentified split X-Y vs Z-W gives NA standard errors with a warning naming them", {
  # Everybody is doubly heterozygous: A-B/a-b and A-b/a-B cannot be told apart.
  g <- data.frame(l1a = rep("A", 6), l1b = rep("a", 6), l2a = rep("B", 6), l2b = rep("b", 6))
  p <- hp(g, min_freq = 0, min_posterior = 0)
  expect_warning(fit <- quorvane::hap_freq(p), "do not identify the frequencies of .*'A-B'")
  expect_true(all(is.na(fit$se)))
  expect_false(any(fit$se == 0, na.rm = TRUE))
  # Persons homozygous at both loci show each haplotype; SEs are then finite.
  h <- rbind(g, data.frame(l1a = c("A", "A", "a", "A", "a"), l1b = c("A", "A", "a", "A", "a"),
                           l2a = c("B", "B", "b", "b", "B"), l2b = c("B", "B", "b", "b", "B")))
  ok <- quorvane::hap_freq(hp(h, min_freq = 0, min_posterior = 0))
  expect_true(all(is.finite(ok$se) & ok$se > 0))
})

bad_inputs <- list(
  list(quote(quorvane::hap_freq(p, inbreed = 1)), "'inbreed' must lie in \\[0, 1\\), not 1"),
  list(quote(quorvane::hap_freq(p, rare = 1)), "'rare' must be a single frequency in \\[0, 1\\), not 1"),
  list(quote(quorvane::hap_freq(p, n_starts = 0)),
       "'n_starts' must be a single whole number >= 1 and <= 1000, not 0"),
  list(quote(quorvane::hap_freq(p, em_maxiter = 2.5)),
       "'em_maxiter' must be a single whole number >= 1 and <= 10000000, not 2.5"),
  list(quote(quorvane::hap_freq(p, se = NA)), "'se' must be TRUE or FALSE"),
  list(quote(hp(g, min_freq = 1)), "'min_freq' must be a single frequency in \\[0, 1\\), not 1"),
  list(quote(hp(g, min_freq = -0.1)), "'min_freq' must be a single frequency in \\[0, 1\\), not -0.1"),
  list(quote(hp(g, min_posterior = 2)),
       "'min_posterior' must be a single frequency in \\[0, 1\\), not 2"),
  list(quote(hp(g, n_starts = 1e6)), "'n_starts' must be a single whole number >= 1 and <= 1000, not 1e\\+06"),
  list(quote(hp(g, memory_limit = 0)), "'memory_limit' must be positive"),
  list(quote(hp(g, dosage = matrix(0, 2, 2))), "give exactly one of 'geno'"),
  list(quote(hp(g, miss_val = list(0))), "'miss_val' must be a vector"))

test_that("out-of-range settings are refused with the argument, its range and the value", {
  g <- data.frame(a1 = c("A", "A", "G", "G"), a2 = c("G", "A", "G", "A"))
  p <- hp(g)
  for (case in bad_inputs) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  expect_equal(live_blocks(), 0)
})

# SNP genotypes from three common haplotypes and a few carried once, with
# missing calls: the singletons are real (frequency 1/(2n)) but below
# min_freq = 0.01.
singleton_fixture <- function(n = 150, seed = 21) {
  set.seed(seed)
  common <- rbind(c(1, 1, 1, 1, 1), c(2, 2, 2, 1, 1), c(1, 2, 1, 2, 2))
  draw <- function() common[sample(3, n, TRUE, c(0.5, 0.3, 0.2)), ]
  H1 <- draw(); H2 <- draw()
  odd <- sample(n, 8)
  H1[odd, ] <- t(replicate(8, sample(1:2, 5, TRUE)))
  g <- matrix(0, n, 10)
  g[, c(1, 3, 5, 7, 9)] <- H1
  g[, c(2, 4, 6, 8, 10)] <- H2
  g[sample(length(g), 60)] <- 0
  g
}

test_that("min_freq drops rare haplotypes only within max_lost of the log-likelihood", {
  g <- singleton_fixture()
  set.seed(1); full <- hp(g, min_freq = 0)
  set.seed(1); def <- hp(g, min_freq = 0.01)
  set.seed(1); greedy <- hp(g, min_freq = 0.01, max_lost = 1e6)
  loglik_at <- function(p) {
    K <- length(p$haplotypes) - 1L
    call_entry("genoLogLikeCall", pairs = as.integer(t(p$pairs)), npairs = p$npairs,
               nhap = as.integer(K + 1L), unused = 0L, npersons = length(p$npairs),
               freq = as.double(p$start_freq), inbreed = double(length(p$npairs)), loglik = 0,
               score = double(K), personscore = double(length(p$npairs) * K),
               d2loglik = double(K * K))$loglik
  }
  for (p in list(full, def, greedy)) expect_equal(p$em$loglik, loglik_at(p), tolerance = 1e-10)
  # The rare haplotypes carry real weight: dropping them all costs likelihood,
  # which the default budget does not allow.
  expect_gt(full$em$loglik - greedy$em$loglik, 0.1)
  expect_gt(def$em$loglik, full$em$loglik - 0.1 - 1e-6)
  expect_equal(greedy$em$loglik_lost, full$em$loglik - greedy$em$loglik, tolerance = 1e-6)
  expect_output(print(greedy), "below the lists before min_freq")
  expect_error(hp(g, max_lost = -1), "'max_lost'")
})

test_that("the accelerated EM ends at a fixed point of the plain EM step", {
  g <- singleton_fixture()
  p <- hp(g, min_freq = 0)
  f <- quorvane::hap_freq(p, se = FALSE)$freq
  # One EM step by hand: expected haplotype counts under the pair posteriors.
  owner <- rep(seq_along(p$npairs), p$npairs)
  prob <- f[p$pairs[, 1] + 1] * f[p$pairs[, 2] + 1]
  post <- prob / ave(prob, owner, FUN = sum)
  counts <- tapply(c(post, post), c(p$pairs[, 1], p$pairs[, 2]) + 1, sum)
  step <- numeric(length(f)); step[as.integer(names(counts))] <- counts
  expect_lt(max(abs(step / sum(step) - f)), 1e-6)
})

test_that("haplotypes below se_rare share one parameter for the standard errors", {
  g <- singleton_fixture()
  p <- hp(g, min_freq = 0)
  n <- length(p$npairs); K <- length(p$haplotypes) - 1L
  fit <- suppressWarnings(quorvane::hap_freq(p, se_rare = 0.01))  # starts may disagree on one
  rare <- names(which(fit$freq[1:K] < 0.01))
  expect_gt(length(rare), 1)
  expect_setequal(fit$se_pooled$haplotypes, rare)
  expect_true(all(is.na(fit$se[rare])))
  expect_true(all(fit$se[setdiff(names(fit$se), rare)] > 0))
  expect_equal(fit$se_pooled$freq, sum(fit$freq[rare]))
  # The pooled parameter moves the rare log-odds together: its information is
  # D'(-H)D with H the second derivative of genoLogLikeHpCall in the log-odds.
  D <- fit$design
  expect_equal(colnames(D)[ncol(D)], "(rare)")
  expect_equal(unname(rowSums(D[rare, , drop = FALSE])), rep(1, length(rare)))
  hpd <- call_entry("genoLogLikeHpCall", as.integer(t(p$pairs)), p$npairs, as.integer(K + 1L),
                    3L, as.integer(n), log(fit$freq[1:K] / fit$freq[K + 1]), double(n), 0,
                    double(K), double(n * K), double(K * K))
  expect_equal(solve(fit$infinv), crossprod(D, -matrix(hpd[[11]], K) %*% D),
               tolerance = 1e-8, ignore_attr = TRUE)
  # Frequencies and log-likelihood are those of the unrestricted fit.
  open <- suppressWarnings(quorvane::hap_freq(p, se_rare = 0))
  expect_equal(fit$freq, open$freq, tolerance = 1e-8)
  expect_equal(fit$loglik, open$loglik, tolerance = 1e-10)
  expect_null(open$se_pooled)
  expect_output(print(fit), "share one parameter for the standard errors")
  expect_true(all(is.na(vcov(fit)[rare, ])))
  expect_equal(live_blocks(), 0)
})

test_that("an unidentified split warns about identification, not about convergence", {
  g <- data.frame(l1a = rep("A", 6), l1b = rep("a", 6), l2a = rep("B", 6), l2b = rep("b", 6))
  p <- hp(g, min_freq = 0, min_posterior = 0)
  seen <- character(0)
  withCallingHandlers(quorvane::hap_freq(p), warning = function(w) {
    seen <<- c(seen, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_true(any(grepl("do not identify", seen)))
  expect_false(any(grepl("did not converge", seen)))
})
