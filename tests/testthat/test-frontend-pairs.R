# Haplotype-pair lists from genotypes and from ready-made lists.

hp <- quorvane::hap_pairs

test_that("a double heterozygote has four ordered pairs, a homozygote one", {
  g <- data.frame(a1 = c("A", "A"), a2 = c("G", "A"), b1 = c(1, 2), b2 = c(2, 2))
  p <- hp(g, min_freq = 0, min_posterior = 0)
  expect_s3_class(p, "hap_pairs")
  expect_equal(p$npairs, c(4L, 1L))
  expect_equal(pair_set(p, 1), sort(c("A-1|G-2", "G-2|A-1", "A-2|G-1", "G-1|A-2")))
  expect_equal(pair_set(p, 2), "A-2|A-2")
  expect_equal(p$loci, c("a", "b"))
  expect_equal(p$reference, p$haplotypes[length(p$haplotypes)])
  expect_true(is.integer(p$pairs) && ncol(p$pairs) == 2 && nrow(p$pairs) == sum(p$npairs))
})

test_that("the lists equal an independent enumeration of all pairs of all haplotypes", {
  set.seed(1)
  n <- 30; L <- 3
  g <- as.data.frame(matrix(sample(c("C", "T"), 2 * L * n, TRUE), n, 2 * L))
  g[3, 1] <- NA           # one missing allele
  g[5, 3:4] <- NA         # a whole locus missing
  p <- hp(g, min_freq = 0)
  haps <- apply(expand.grid(rep(list(c("C", "T")), L)), 1, paste, collapse = "-")
  for (i in seq_len(n)) {
    want <- character(0)
    for (a in haps) for (b in haps) {
      x <- strsplit(a, "-")[[1]]; y <- strsplit(b, "-")[[1]]
      ok <- all(vapply(seq_len(L), function(l) {
        obs <- unname(unlist(g[i, 2 * l - 1:0])); pair <- c(x[l], y[l])
        if (all(is.na(obs))) return(TRUE)
        if (anyNA(obs)) return(obs[!is.na(obs)] %in% pair)
        identical(sort(obs), sort(pair))
      }, logical(1)))
      if (ok) want <- c(want, paste(a, b, sep = "|"))
    }
    expect_equal(pair_set(p, i), sort(want), info = paste("person", i))
  }
})

test_that("the reference is the most frequent haplotype, or the user's, and is numbered last", {
  g <- data.frame(a1 = c("A", "A", "A", "G"), a2 = c("A", "A", "G", "G"))
  p <- hp(g)
  expect_equal(p$reference, "A")
  expect_equal(p$haplotypes, c("G", "A"))
  expect_equal(unname(p$start_freq), c(3, 5) / 8)
  q <- hp(g, reference = "G")
  expect_equal(q$haplotypes, c("A", "G"))
  expect_equal(pair_set(q, 3), c("A|G", "G|A"))
})

test_that("ready-made lists are completed to both orders unless declared ordered", {
  lists <- list(d1 = matrix(c("A*01", "B*07"), 1), d2 = rbind(c("A*01", "A*01"), c("A*02", "B*07")))
  p <- hp(pairs = lists, min_freq = 0)
  expect_equal(p$persons, c("d1", "d2"))
  expect_equal(p$npairs, c(2L, 3L))
  expect_equal(pair_set(p, 2), sort(c("A*01|A*01", "A*02|B*07", "B*07|A*02")))
  q <- hp(pairs = lists, ordered = TRUE, min_freq = 0)
  expect_equal(q$npairs, c(1L, 2L))
  expect_null(p$loci)
})

test_that("haplotypes of frequency near zero lose their pairs only where another pair remains", {
  # Person 3's missing locus allows haplotypes nobody else needs.
  g <- data.frame(a1 = c("A", "G", NA), a2 = c("A", "G", NA), b1 = c("C", "T", "C"),
                  b2 = c("C", "T", "C"))
  p <- hp(g, min_posterior = 0)
  expect_equal(sort(p$haplotypes), c("A-C", "G-T"))
  expect_equal(sort(p$dropped), "G-C")
  expect_equal(pair_set(p, 3), "A-C|A-C")
  expect_output(print(p), "left out: G-C")
})

test_that("print gives a short summary", {
  p <- hp(data.frame(a1 = c("A", "A"), a2 = c("G", "A")))
  expect_output(print(p), "Haplotype pairs of 2 persons at 1 loci")
  expect_output(print(p), "reference 'A'")
})

test_that("as.data.frame lists the pairs with labels", {
  p <- hp(data.frame(a1 = c("A", "A"), a2 = c("G", "A")), id = c("x", "y"))
  df <- as.data.frame(p)
  expect_equal(df$person, c("x", "x", "y"))
  expect_setequal(paste(df$hap1, df$hap2)[df$person == "x"], c("A G", "G A"))
  expect_equal(paste(df$hap1, df$hap2)[df$person == "y"], "A A")
})
