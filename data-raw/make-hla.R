# Generates the shipped HLA data sets hlamatch (donor/patient couples matched
# on the typing) and hlatyping (one typed patient per row), both simulated.
# Run from the package root:  Rscript data-raw/make-hla.R
# Needs base R only: the couples' compatible pairs are listed here from the
# true haplotype pool, independently of the package.
set.seed(20261225)

loci <- c("A", "B", "C", "DRB1", "DQB1")
n_alleles <- c(A = 24, B = 38, C = 18, DRB1 = 30, DQB1 = 20)

# --- alleles: two-field names ("A*02:01"), skewed frequencies -----------------
# Allele groups (first field) hold one to a few alleles (second field).
allele_names <- function(locus, n) {
  groups <- sort(sample(1:80, ceiling(0.6 * n)))
  group <- sort(c(groups, sample(groups, n - length(groups), replace = TRUE)))
  second <- ave(group, group, FUN = function(g) sort(sample(1:15, length(g))))
  sprintf("%s*%02d:%02d", locus, group, second)
}
alleles <- Map(allele_names, loci, n_alleles)
# Zipf-like frequencies in a random order of the alleles.
skewed <- function(n, power = 0.9) {
  p <- (1:n)^-power
  sample(p / sum(p))
}
allele_freq <- lapply(n_alleles, skewed)

# --- haplotypes in linkage disequilibrium ------------------------------------
# B-C and DRB1-DQB1 travel in blocks: each B allele has a usual C allele and
# each DRB1 allele a usual DQB1 allele.  The class I part of a haplotype is an
# A allele with a B-C block (a few dozen such parts, so A, B and C are in
# strong disequilibrium), the class II part a DRB1-DQB1 block; the two parts
# recombine, with a weaker association between them: the frequency of a
# haplotype is the product of its parts' frequencies times a log-normal
# factor.  So genotypes heterozygous in both parts often have a second
# resolution into population haplotypes.
draw <- function(locus, n) sample.int(n_alleles[[locus]], n, TRUE, allele_freq[[locus]])
blocks <- function(first, second, n, usual_share) {
  usual <- draw(second, n_alleles[[first]])
  f <- draw(first, n)
  s <- ifelse(runif(n) < usual_share, usual[f], draw(second, n))
  unique(cbind(f, s))
}
bc <- blocks("B", "C", 45, 0.75)
class1 <- unique(cbind(draw("A", 45), bc[sample.int(nrow(bc), 45, TRUE), ]))
class2 <- blocks("DRB1", "DQB1", 30, 0.75)
part_freq <- function(n) {
  w <- exp(rnorm(n, 0, 1.2))
  w / sum(w)
}
f1 <- part_freq(nrow(class1))
f2 <- part_freq(nrow(class2))
both <- expand.grid(i = seq_len(nrow(class1)), j = seq_len(nrow(class2)))
pool <- cbind(class1[both$i, ], class2[both$j, ])
colnames(pool) <- loci
pool_freq <- f1[both$i] * f2[both$j] * exp(rnorm(nrow(pool), 0, 1))
# Rare haplotypes outside the blocks, alleles drawn uniformly: they carry the
# rare alleles of each locus (4% of the haplotypes).
n_rare <- 150
rare <- vapply(loci, function(l) sample.int(n_alleles[[l]], n_rare, TRUE), integer(n_rare))
pool_freq <- c(0.96 * pool_freq / sum(pool_freq), rep(0.04 / n_rare, n_rare))
pool <- rbind(pool, rare)
key <- apply(pool, 1, paste, collapse = " ")
pool_key <- unique(key)
pool_freq <- as.vector(tapply(pool_freq, factor(key, pool_key), sum))
pool <- pool[!duplicated(key), ]
label <- function(k) {
  out <- alleles[[1]][pool[k, 1]]
  for (l in 2:5) out <- paste(out, alleles[[l]][pool[k, l]], sep = "-")
  out
}

draw_pairs <- function(n) matrix(sample.int(nrow(pool), 2 * n, TRUE, pool_freq), n, 2)

# --- typing -------------------------------------------------------------------
# Untyped loci (both alleles missing): about 7% of the rows, at C, DQB1 or
# both (older typing covered A, B and DRB1 only).
untyped_loci <- function(n) {
  untyped <- matrix(FALSE, n, 5, dimnames = list(NULL, loci))
  who <- which(runif(n) < 0.07)
  which_loci <- sample(list("C", "DQB1", c("C", "DQB1")), length(who), TRUE, c(0.5, 0.3, 0.2))
  for (j in seq_along(who)) untyped[who[j], which_loci[[j]]] <- TRUE
  untyped
}

# The unphased genotype: at each typed locus the two alleles in alphabetical
# order.
typing <- function(h, untyped) {
  out <- list()
  for (l in 1:5) {
    a1 <- alleles[[l]][pool[h[, 1], l]]
    a2 <- alleles[[l]][pool[h[, 2], l]]
    lo <- pmin(a1, a2); hi <- pmax(a1, a2)
    lo[untyped[, l]] <- NA; hi[untyped[, l]] <- NA
    out[[paste0(loci[l], ".1")]] <- lo
    out[[paste0(loci[l], ".2")]] <- hi
  }
  as.data.frame(out, stringsAsFactors = FALSE)
}

# Every unordered pair of pool haplotypes with the genotype of pair (a, b):
# the phase choices at the heterozygous loci, kept when both haplotypes are
# in the pool.
same_genotype <- function(a, b) {
  x <- pool[a, ]; y <- pool[b, ]
  het <- which(x != y)
  if (length(het) < 2L) return(matrix(c(a, b), 1))
  flips <- as.matrix(expand.grid(rep(list(0:1), length(het) - 1L)))
  out <- matrix(NA_integer_, 0, 2)
  for (r in seq_len(nrow(flips))) {
    u <- x; v <- y
    swap <- het[-1L][flips[r, ] == 1L]
    u[swap] <- y[swap]; v[swap] <- x[swap]
    ku <- match(paste(u, collapse = " "), pool_key)
    kv <- match(paste(v, collapse = " "), pool_key)
    if (!is.na(ku) && !is.na(kv)) out <- rbind(out, c(ku, kv))
  }
  out
}

# Every ordered pair of pool haplotypes with the genotype of pair (a, b) at
# the typed loci (any alleles at the others).
same_typing <- function(a, b, typed) {
  x <- pool[a, typed]; y <- pool[b, typed]
  side <- which(colSums(t(pool[, typed, drop = FALSE]) == x |
                        t(pool[, typed, drop = FALSE]) == y) == sum(typed))
  cand <- as.matrix(expand.grid(side, side))
  u <- pool[cand[, 1], typed, drop = FALSE]; v <- pool[cand[, 2], typed, drop = FALSE]
  lo <- matrix(pmin(x, y), nrow(cand), sum(typed), byrow = TRUE)
  hi <- matrix(pmax(x, y), nrow(cand), sum(typed), byrow = TRUE)
  cand[rowSums(pmin(u, v) == lo & pmax(u, v) == hi) == sum(typed), , drop = FALSE]
}

age_years <- function(n, mean, sd) pmin(pmax(round(rnorm(n, mean, sd)), 18), 75)

# --- hlamatch: donor/patient couples ------------------------------------------
# The patient's pair is drawn from the population; the donor, a registry donor
# matched on the typing, carries a pair drawn from the pairs of that typing
# with probability proportional to f_a f_b (the law the matched fits assume),
# so donor and patient differ in phase in some couples.  Couples typed at
# every locus share the whole genotype; where a locus was not typed, the donor
# was matched at the typed loci only and may differ there.
m <- 1000
hp <- draw_pairs(m)
untyped <- untyped_loci(m)
hd <- t(vapply(seq_len(m), function(i) {
  alt <- if (any(untyped[i, ])) same_typing(hp[i, 1], hp[i, 2], !untyped[i, ])
         else same_genotype(hp[i, 1], hp[i, 2])
  alt[sample.int(nrow(alt), 1, prob = pool_freq[alt[, 1]] * pool_freq[alt[, 2]]), ]
}, integer(2)))
mismatch <- as.integer(pmin(hd[, 1], hd[, 2]) != pmin(hp[, 1], hp[, 2]) |
                       pmax(hd[, 1], hd[, 2]) != pmax(hp[, 1], hp[, 2]))
age <- age_years(m, 48, 13)
female_to_male <- rbinom(m, 1, 0.2)

# Competing events in days: acute GVHD (Weibull, most onsets within 100 days;
# higher with a haplotype mismatch, a female donor for a male patient and
# age), relapse (constant hazard, a little lower with a mismatch) and death
# without either (rising with age); follow-up ends uniformly between 100 and
# 365 days.
events <- function(eta_gvhd, eta_relapse, eta_death) {
  n <- length(eta_gvhd)
  t_gvhd <- 420 * (rexp(n) / exp(eta_gvhd))^(1 / 1.3)
  t_relapse <- rexp(n, 0.0008 * exp(eta_relapse))
  t_death <- rexp(n, 0.0004 * exp(eta_death))
  follow <- runif(n, 100, 365)
  time <- pmin(t_gvhd, t_relapse, t_death, follow)
  cause <- ifelse(time == t_gvhd, 1L, ifelse(time == t_relapse, 2L,
                  ifelse(time == t_death, 3L, 0L)))
  list(time = pmax(ceiling(time), 1), cause = cause)
}
ev <- events(1.2 * mismatch + 0.4 * female_to_male + 0.015 * (age - 48),
             -0.3 * mismatch + 0.01 * (age - 48), 0.03 * (age - 48))
hlamatch <- data.frame(couple = sprintf("T%04d", seq_len(m)), typing(hp, untyped), age = age,
                       female_to_male = female_to_male, time = ev$time, cause = ev$cause,
                       gvhd = as.integer(ev$cause == 1L),
                       donor.hap1 = label(hd[, 1]), donor.hap2 = label(hd[, 2]),
                       patient.hap1 = label(hp[, 1]), patient.hap2 = label(hp[, 2]),
                       stringsAsFactors = FALSE, row.names = NULL)

# --- hlatyping: one patient per row -------------------------------------------
# Other patients of the same population: relapse, with death in remission
# competing, rises with the copies of one common haplotype and with age.
n <- 1000
h <- draw_pairs(n)
risk_hap <- order(pool_freq, decreasing = TRUE)[1]
dose <- rowSums(h == risk_hap)
age <- age_years(n, 48, 13)
t_relapse <- rexp(n, 0.0012 * exp(0.6 * dose + 0.01 * (age - 48)))
t_death <- rexp(n, 0.0006 * exp(0.03 * (age - 48)))
follow <- runif(n, 180, 730)
time <- pmin(t_relapse, t_death, follow)
cause <- ifelse(time == t_relapse, 1L, ifelse(time == t_death, 2L, 0L))
hlatyping <- data.frame(id = sprintf("R%04d", seq_len(n)), typing(h, untyped_loci(n)), age = age,
                        time = pmax(ceiling(time), 1), cause = cause,
                        relapse = as.integer(cause == 1L),
                        hap1 = label(h[, 1]), hap2 = label(h[, 2]),
                        stringsAsFactors = FALSE, row.names = NULL)

cat("risk haplotype of hlatyping:", label(risk_hap), "\n")
cat("couples whose pairs differ:", sum(mismatch), "of", m, "\n")
save(hlamatch, file = "data/hlamatch.rda", compress = "xz")
save(hlatyping, file = "data/hlatyping.rda", compress = "xz")
