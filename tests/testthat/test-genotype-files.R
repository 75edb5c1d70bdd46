# Genotype files: a PLINK set and a VCF file written here from the shipped
# allele columns give the pairs, frequencies and scans of those columns.

library(survival)

file_data <- function(n = 120) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d
}

snp_columns <- function(d) d[, grep("^snp", names(d))]

# Per SNP: its two alleles (sorted), and each person's copies of the first.
snp_counts <- function(geno) {
  L <- ncol(geno) / 2
  alleles <- lapply(seq_len(L), function(l) sort(unique(na.omit(c(geno[[2 * l - 1]], geno[[2 * l]])))))
  X <- t(vapply(seq_len(L), function(l)
    (geno[[2 * l - 1]] == alleles[[l]][1]) + (geno[[2 * l]] == alleles[[l]][1]), double(nrow(geno))))
  list(alleles = alleles, X = X)
}

write_plink_set <- function(geno, ids, prefix, chrom = 1, pos = 100 * seq_len(ncol(geno) / 2)) {
  s <- snp_counts(geno)
  L <- length(s$alleles)
  bim <- data.frame(chr = chrom, id = paste0("snp", seq_len(L)), posg = 0, pos = pos,
                    alt = vapply(s$alleles, `[`, "", 1), ref = vapply(s$alleles, `[`, "", 2))
  fam <- data.frame(fam = "f", id = ids, pat = 0, mat = 0, sex = 0, pheno = -9)
  genio::write_plink(prefix, s$X, bim, fam, verbose = FALSE)
}

# GT fields: REF the first allele, ALT the second; every other person phased.
write_vcf_file <- function(geno, ids, path) {
  s <- snp_counts(geno)
  L <- length(s$alleles)
  lines <- vapply(seq_len(L), function(l) {
    a <- s$alleles[[l]]
    i <- match(geno[[2 * l - 1]], a) - 1
    j <- match(geno[[2 * l]], a) - 1
    gt <- ifelse(is.na(i), "./.", paste0(i, ifelse(seq_along(i) %% 2 == 0, "|", "/"), j))
    paste(c("2", 1000 * l, paste0("snp", l), a[1], a[2], ".", "PASS", ".", "GT", gt),
          collapse = "\t")
  }, "")
  writeLines(c("##fileformat=VCFv4.2",
               "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
               paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
                       ids), collapse = "\t"),
               lines), path)
}

sorted_pairs <- function(p) {
  x <- as.data.frame(p)
  x[order(x$person, x$hap1, x$hap2), ]
}

test_that("a written PLINK set and a written VCF give the pairs and frequencies of the allele columns", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  skip_if_not_installed("vcfR")
  d <- file_data()
  geno <- snp_columns(d)
  dir <- withr::local_tempdir()
  write_plink_set(geno, d$id, file.path(dir, "panel"))
  write_vcf_file(geno, d$id, file.path(dir, "panel.vcf"))
  direct <- quorvane::hap_pairs(geno, id = d$id)
  direct_freq <- quorvane::hap_freq(direct)
  sets <- list(plink = quorvane::read_plink(file.path(dir, "panel")),
               vcf = quorvane::read_vcf(file.path(dir, "panel.vcf")))
  for (set in sets) {
    expect_s3_class(set, "hap_genotypes")
    expect_equal(set$persons, d$id)
    p <- quorvane::hap_pairs(set)
    expect_equal(p$loci, paste0("snp", 1:4))
    expect_equal(sorted_pairs(p), sorted_pairs(direct), ignore_attr = TRUE)
    expect_equal(p$start_freq[sort(names(p$start_freq))],
                 direct$start_freq[sort(names(direct$start_freq))])
    f <- quorvane::hap_freq(set)
    expect_equal(f$freq[names(direct_freq$freq)], direct_freq$freq, tolerance = 1e-8)
    expect_equal(f$se[names(direct_freq$se)], direct_freq$se, tolerance = 1e-6)
  }
  expect_equal(sets$plink$loci$position, 100 * 1:4)
  expect_equal(sets$vcf$loci$position, 1000 * 1:4)
  expect_equal(sets$vcf$loci$chrom, rep("2", 4))
  expect_equal(sets$vcf$alleles$snp1, sort(unique(na.omit(c(geno$snp1.1, geno$snp1.2)))))
  # the phase of the calls is kept
  typed <- !is.na(geno$snp1.1)
  expect_equal(sets$vcf$phased[typed, 1], seq_len(nrow(d))[typed] %% 2 == 0)
})

test_that("a scan over a PLINK set equals the scan of its allele columns, along chromosomes and base pairs", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- file_data(150)
  geno <- snp_columns(d)
  dir <- withr::local_tempdir()
  prefix <- file.path(dir, "panel")
  write_plink_set(geno, d$id, prefix, pos = c(100, 250, 1000, 1100))
  set <- quorvane::read_plink(prefix)
  direct <- quorvane::hap_scan(geno, window = 2, Surv(time, status) ~ age, d, id = "id")
  # the data in another order: persons are matched by id
  from_file <- quorvane::hap_scan(set, window = 2, Surv(time, status) ~ age, d[nrow(d):1, ],
                                  id = "id")
  expect_equal(from_file$statistic, direct$statistic, tolerance = 1e-7)
  expect_equal(from_file$loci, direct$loci)
  expect_equal(from_file$position, c(175, 625, 1050))
  # windows of 300 base pairs every 300: loci 1-2, then 3-4
  bp <- quorvane::hap_scan(set, window = 300, Surv(time, status) ~ age, d, id = "id", by = "bp",
                           step = 300)
  expect_equal(bp$loci, c("snp1+snp2", "snp3+snp4"))
  expect_equal(bp$statistic, direct$statistic[c(1, 3)], tolerance = 1e-7)
  expect_equal(c(bp$start, bp$end), c(100, 1000, 250, 1100))
  # two chromosomes: no window spans both
  write_plink_set(geno, d$id, prefix, chrom = c(1, 1, 2, 2), pos = c(100, 250, 50, 70))
  two <- quorvane::hap_scan(quorvane::read_plink(prefix), window = 2, Surv(time, status) ~ age,
                            d, id = "id")
  expect_equal(two$loci, c("snp1+snp2", "snp3+snp4"))
  expect_equal(two$chrom, c("1", "2"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(two))
  # a person of the data who is not in the file is found before any window
  d$id[3] <- "nobody"
  expect_error(quorvane::hap_scan(set, window = 2, Surv(time, status) ~ age, d, id = "id"),
               "before the first window.*'nobody'")
})

test_that("genotype files that cannot be read say why", {
  dir <- withr::local_tempdir()
  expect_error(quorvane::read_plink(file.path(dir, "none")), "no file .*none.bed")
  skip_if_not_installed("vcfR")
  path <- file.path(dir, "haploid.vcf")
  writeLines(c("##fileformat=VCFv4.2",
               "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB",
               "X\t10\trs1\tA\tG\t.\tPASS\t.\tGT\t0\t1",
               "X\t20\trs2\tC\tT,G\t.\tPASS\t.\tGT\t0/3\t1/2"), path)
  expect_error(quorvane::read_vcf(path), "locus 'rs1' has the call '0'.*diploid")
  # several ALT alleles; a missing call written as "."
  writeLines(c("##fileformat=VCFv4.2",
               "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\tC",
               "6\t20\t.\tC\tT,G\t.\tPASS\t.\tGT\t0/2\t2|1\t."), path)
  set <- quorvane::read_vcf(path)
  expect_equal(set$loci$locus, "6:20")
  expect_equal(set$alleles[[1]], c("C", "T", "G"))
  cols <- quorvane:::genotype_columns(set)
  expect_equal(unname(as.matrix(cols)), rbind(c("C", "G"), c("G", "T"), c(NA, NA)))
  expect_error(quorvane::read_vcf(sub("vcf$", "none", path)), "no file")
})
