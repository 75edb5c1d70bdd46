# Generates inst/extdata/genotype-pairs.csv: the unphased genotypes of 200
# persons at three SNPs, each given as the list of ordered haplotype pairs it
# is compatible with.  Run from the package root:
#   Rscript data-raw/make-genotype-pairs.R
set.seed(20240611)

# Haplotypes present in the population, with their frequencies.
haplotypes <- c("ACT", "GCT", "ATG", "GTT", "ACG")
frequency  <- c(0.40, 0.25, 0.15, 0.12, 0.08)
npersons <- 200

alleles <- function(h) strsplit(h, "")[[1]]
# A genotype as the unordered allele pair at each SNP, e.g. "AG|CC|TT".
genotype_of <- function(h1, h2) {
  paste(mapply(function(x, y) paste(sort(c(x, y)), collapse = ""), alleles(h1), alleles(h2)),
        collapse = "|")
}

# All ordered pairs of known haplotypes, grouped by the genotype they show.
grid <- expand.grid(hap1 = haplotypes, hap2 = haplotypes, stringsAsFactors = FALSE)
grid$genotype <- mapply(genotype_of, grid$hap1, grid$hap2)

drawn <- matrix(sample(haplotypes, 2 * npersons, replace = TRUE, prob = frequency), ncol = 2)
rows <- lapply(seq_len(npersons), function(i) {
  compatible <- grid[grid$genotype == genotype_of(drawn[i, 1], drawn[i, 2]), c("hap1", "hap2")]
  data.frame(person = i, compatible, row.names = NULL)
})
pairs <- do.call(rbind, rows)

write.csv(pairs, file.path("inst", "extdata", "genotype-pairs.csv"), row.names = FALSE,
          quote = FALSE)
cat(sprintf("%d persons, %d listed pairs\n", npersons, nrow(pairs)))
