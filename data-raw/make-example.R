# Generates the shipped example data sets hapsurv and hapmatch (simulated).
# Run from the package root, with the package installed (it lists the
# couples' compatible pairs):  Rscript data-raw/make-example.R
set.seed(20261222)

# Six haplotypes over four SNPs and their population frequencies.
haps <- c("A-C-G-T", "A-C-G-C", "G-T-A-T", "G-C-A-C", "A-T-G-T", "G-T-G-C")
hfreq <- c(0.30, 0.20, 0.20, 0.15, 0.10, 0.05)
risk_hap <- "G-T-A-T"
snps <- paste0("snp", 1:4)

draw_haps <- function(n) matrix(sample(haps, 2 * n, TRUE, hfreq), n, 2)

# Unphased genotype: the two alleles at each SNP in alphabetical order (the
# phase is lost); about 2% of genotypes missing.
genotypes <- function(h, prefix = "") {
  a1 <- do.call(rbind, strsplit(h[, 1], "-"))
  a2 <- do.call(rbind, strsplit(h[, 2], "-"))
  out <- list()
  for (l in seq_along(snps)) {
    lo <- pmin(a1[, l], a2[, l]); hi <- pmax(a1[, l], a2[, l])
    miss <- runif(nrow(h)) < 0.02
    lo[miss] <- NA; hi[miss] <- NA
    out[[paste0(prefix, snps[l], ".1")]] <- lo
    out[[paste0(prefix, snps[l], ".2")]] <- hi
  }
  as.data.frame(out, stringsAsFactors = FALSE)
}

# Two causes with constant baseline hazards; cause 1 depends on the dose of
# the risk haplotype and on age, cause 2 on age only; uniform censoring.
event_times <- function(eta1, eta2) {
  n <- length(eta1)
  t1 <- rexp(n, 0.10 * exp(eta1))
  t2 <- rexp(n, 0.05 * exp(eta2))
  cens <- runif(n, 2, 12)
  time <- pmin(t1, t2, cens)
  cause <- ifelse(time == t1, 1L, ifelse(time == t2, 2L, 0L))
  list(time = round(time, 2) + 0.01 * (round(time, 2) == 0), cause = cause)
}

# Persons.
n <- 400
h <- draw_haps(n)
age <- round(rnorm(n, 50, 10))
dose <- rowSums(h == risk_hap)
ev <- event_times(0.7 * dose + 0.03 * (age - 50), 0.02 * (age - 50))
hapsurv <- data.frame(id = sprintf("P%03d", 1:n), genotypes(h), age = age, time = ev$time,
                      cause = ev$cause, status = as.integer(ev$cause == 1L),
                      hap1 = h[, 1], hap2 = h[, 2], stringsAsFactors = FALSE)

# Donor/patient couples, matched on the unphased genotype: donor and patient
# share one genotype, and so one list of compatible pairs, but may carry
# different pairs of it.  A haplotype set with frequent phase ambiguity (every
# all-heterozygous genotype has three resolutions), so that couples whose
# pairs differ are not rare.  The patient's pair is drawn from the
# population; the donor's, independently, from the pairs compatible with the
# patient's genotype, with probability proportional to f_a f_b.  Cause 1
# rises with a pair mismatch and with the patient's copies of G-T-A-C.
mhaps <- c("A-C-G-T", "G-T-A-C", "A-T-G-C", "G-C-A-T", "A-C-A-C", "G-T-G-T")
mfreq <- c(0.25, 0.20, 0.15, 0.15, 0.15, 0.10)
m <- 400
hp <- matrix(sample(mhaps, 2 * m, TRUE, mfreq), m, 2)
geno <- genotypes(hp)
lists <- as.data.frame(quorvane::hap_pairs(geno, id = sprintf("C%03d", 1:m), min_freq = 0))
f_of <- function(h) ifelse(h %in% mhaps, mfreq[match(h, mhaps)], 0)
hd <- t(vapply(split(lists, factor(lists$person, unique(lists$person))), function(L) {
  k <- sample.int(nrow(L), 1, prob = f_of(L$hap1) * f_of(L$hap2))
  c(L$hap1[k], L$hap2[k])
}, character(2)))
mismatch <- as.integer(apply(hd, 1, sort)[1, ] != apply(hp, 1, sort)[1, ] |
                       apply(hd, 1, sort)[2, ] != apply(hp, 1, sort)[2, ])
pdose <- rowSums(hp == "G-T-A-C")
page <- round(rnorm(m, 45, 12))
ev <- event_times(1.0 * mismatch + 0.5 * pdose + 0.02 * (page - 45), 0.02 * (page - 45))
hapmatch <- data.frame(couple = sprintf("C%03d", 1:m), geno, age = page, time = ev$time,
                       cause = ev$cause, status = as.integer(ev$cause == 1L),
                       donor.hap1 = hd[, 1], donor.hap2 = hd[, 2],
                       patient.hap1 = hp[, 1], patient.hap2 = hp[, 2],
                       stringsAsFactors = FALSE, row.names = NULL)

save(hapsurv, file = "data/hapsurv.rda", compress = "xz")
save(hapmatch, file = "data/hapmatch.rda", compress = "xz")
