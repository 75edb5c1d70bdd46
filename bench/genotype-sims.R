# Simulated genotypes shared by the genotype benchmarks; sourced from the
# package root.

# Haplotypes of an L-locus HLA-like system: allele frequencies of a power law
# over 15 to 35 alleles per locus (or the range `alleles`); with probability
# `linkage` a haplotype carries, at the next locus, the allele its current
# allele is linked to.  Returns the two haplotypes of n persons (allele codes
# 1..m) and the allele counts.
sim_hla_haplotypes <- function(n, L, alleles = 15:35, linkage = 0.75) {
  m <- sample(alleles, L, replace = TRUE)
  marg <- lapply(m, function(k) { p <- seq_len(k)^-1.5; p / sum(p) })
  link <- lapply(seq_len(L - 1L), function(l) sample.int(m[l + 1L], m[l], TRUE, marg[[l + 1L]]))
  draw <- function(N) {
    H <- matrix(0L, N, L)
    H[, 1] <- sample.int(m[1], N, TRUE, marg[[1]])
    for (l in seq_len(L)[-1L]) {
      linked <- stats::runif(N) < linkage
      H[, l] <- ifelse(linked, link[[l - 1L]][H[, l - 1L]], sample.int(m[l], N, TRUE, marg[[l]]))
    }
    H
  }
  list(H1 = draw(n), H2 = draw(n), m = m)
}

# Two allele columns per locus from two haplotype matrices, alleles named
# like HLA fields: 101, 102, ...
allele_columns <- function(H1, H2) {
  geno <- matrix(0L, nrow(H1), 2L * ncol(H1))
  geno[, 2L * seq_len(ncol(H1)) - 1L] <- H1 + 100L
  geno[, 2L * seq_len(ncol(H1))] <- H2 + 100L
  geno
}

# HLA-like typing with 3% of the alleles masked as 0 one by one.
sim_hla <- function(n, L, seed, mask = 0.03, linkage = 0.75) {
  set.seed(seed)
  h <- sim_hla_haplotypes(n, L, linkage = linkage)
  geno <- allele_columns(h$H1, h$H2)
  geno[stats::runif(length(geno)) < mask] <- 0L
  list(geno = geno, loci = paste0("HLA", seq_len(L)))
}

# Registry-style typing: every allele typed, except that a share `untyped`
# of the persons were never typed at 1 to `max_untyped` whole loci (both
# alleles 0), the loci drawn at random.
sim_registry <- function(n, L, seed, untyped = 0.08, max_untyped = 4, alleles = 15:40,
                         linkage = 0.75) {
  set.seed(seed)
  h <- sim_hla_haplotypes(n, L, alleles, linkage)
  geno <- allele_columns(h$H1, h$H2)
  who <- sample.int(n, round(untyped * n))
  for (i in who) {
    k <- sample.int(min(max_untyped, L - 1L), 1L)
    for (l in sample.int(L, k)) geno[i, 2L * l - 1:0] <- 0L
  }
  list(geno = geno, loci = paste0("HLA", seq_len(L)), alleles = h$m)
}

# SNP windows: a dozen founder haplotypes of skewed frequencies, each SNP
# mutated with probability 0.01; a missing call masks both alleles.
sim_snp <- function(n, S, seed, missing = 0.05, founders = 12) {
  set.seed(seed)
  F <- matrix(sample(1:2, founders * S, TRUE), founders)
  pf <- seq_len(founders)^-1.2
  draw <- function(N) {
    H <- F[sample.int(founders, N, TRUE, pf), , drop = FALSE]
    flip <- matrix(stats::runif(N * S) < 0.01, N)
    H[flip] <- 3L - H[flip]
    H
  }
  H1 <- draw(n); H2 <- draw(n)
  geno <- matrix(0L, n, 2L * S)
  geno[, 2L * seq_len(S) - 1L] <- H1
  geno[, 2L * seq_len(S)] <- H2
  miss <- matrix(stats::runif(n * S) < missing, n)
  geno[, 2L * seq_len(S) - 1L][miss] <- 0L
  geno[, 2L * seq_len(S)][miss] <- 0L
  list(geno = geno, loci = paste0("snp", seq_len(S)))
}
