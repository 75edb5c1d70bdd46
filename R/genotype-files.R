# Genotype files: a PLINK binary set (.bed/.bim/.fam) or a VCF file read into
# a "hap_genotypes" object that hap_pairs(), hap_freq() and hap_scan() take
# where they take allele columns.  The object keeps the loci (label,
# chromosome, base-pair position), the alleles of each locus and the person
# ids of the file; genotype_columns() turns any set of its loci into the
# two-allele-columns-per-locus data frame of hap_pairs().
#
# A PLINK set stays on disk: the .bed file is memory-mapped (BEDMatrix) and
# only the loci asked for are read, so a scan holds the loci of the windows in
# flight, never the whole chromosome.  A VCF file is read whole (vcfR) and its
# calls kept as allele numbers.

#' @export
read_plink <- function(prefix) {
  prefix <- check_string(prefix, "prefix")
  prefix <- sub("\\.(bed|bim|fam)$", "", prefix)
  needs_package("BEDMatrix", "read_plink")
  files <- paste0(prefix, c(".bed", ".bim", ".fam"))
  missing <- files[!file.exists(files)]
  if (length(missing))
    stop_arg(sprintf("'prefix': no file %s; give the path of a PLINK binary set without its extension (prefix.bed, prefix.bim, prefix.fam)",
                     paste0("'", missing, "'", collapse = ", ")))
  bim <- utils::read.table(files[2L], header = FALSE, colClasses = "character",
                           col.names = c("chrom", "locus", "cm", "position", "a1", "a2"))
  fam <- utils::read.table(files[3L], header = FALSE, colClasses = "character")
  if (ncol(fam) < 2L) stop_arg(sprintf("'prefix': '%s' must have family and person ids", files[3L]))
  if (!nrow(bim) || !nrow(fam)) stop_arg("'prefix': the PLINK set has no loci or no persons")
  persons <- fam[[2L]]
  if (anyDuplicated(persons)) persons <- paste(fam[[1L]], fam[[2L]], sep = "_")
  # A1 (the fifth .bim column) is the allele the .bed counts; "0" marks an
  # allele that is not seen (a monomorphic locus), which no call carries.
  alleles <- lapply(seq_len(nrow(bim)), function(l) c(bim$a1[l], bim$a2[l]))
  genotype_set("plink", normalizePath(prefix, mustWork = FALSE), persons,
               data.frame(locus = bim$locus, chrom = bim$chrom,
                          position = as.numeric(bim$position), stringsAsFactors = FALSE),
               alleles)
}

#' @export
read_vcf <- function(path) {
  path <- check_string(path, "path")
  needs_package("vcfR", "read_vcf")
  if (!file.exists(path)) stop_arg(sprintf("'path': no file '%s'", path))
  vcf <- vcfR::read.vcfR(path, verbose = FALSE)
  fix <- vcfR::getFIX(vcf)
  if (is.null(dim(fix))) fix <- t(fix)   # a single variant
  if (!nrow(fix)) stop_arg(sprintf("'path': '%s' has no variant lines", path))
  gt <- vcfR::extract.gt(vcf, element = "GT", as.numeric = FALSE, convertNA = FALSE)
  if (is.null(gt) || !ncol(gt)) stop_arg(sprintf("'path': '%s' has no GT field of any sample", path))
  alt <- ifelse(is.na(fix[, "ALT"]) | fix[, "ALT"] == ".", "", fix[, "ALT"])
  alleles <- lapply(seq_len(nrow(fix)), function(l)
    unname(c(fix[l, "REF"], if (nzchar(alt[l])) strsplit(alt[l], ",", fixed = TRUE)[[1L]])))
  id <- fix[, "ID"]
  locus <- paste0(fix[, "CHROM"], ":", fix[, "POS"])
  named <- !is.na(id) & id != "."
  locus[named] <- id[named]
  if (anyDuplicated(locus)) locus <- make.unique(locus)
  calls <- vcf_calls(t(gt), locus, lengths(alleles))
  out <- genotype_set("vcf", normalizePath(path), colnames(gt),
                      data.frame(locus = locus, chrom = fix[, "CHROM"],
                                 position = as.numeric(fix[, "POS"]), stringsAsFactors = FALSE),
                      alleles)
  out[c("first", "second", "phased")] <- calls
  out
}

# GT strings (persons x loci) to the numbers (1-based, NA missing) of each
# call's two alleles and whether it is phased.
vcf_calls <- function(gt, locus, nalleles) {
  gt[is.na(gt) | gt == "."] <- "./."
  phased <- grepl("|", gt, fixed = TRUE)
  parts <- strsplit(gt, "[/|]")
  ploidy <- lengths(parts)
  if (any(ploidy != 2L)) {
    w <- which(ploidy != 2L)[1L]
    stop_arg(sprintf("'path': locus '%s' has the call '%s', not of two alleles; hap_pairs() needs diploid genotypes (remove haploid loci first)",
                     locus[(w - 1L) %/% nrow(gt) + 1L], gt[w]))
  }
  number <- function(k) {
    a <- vapply(parts, `[`, "", k)
    a[a == "."] <- NA
    v <- suppressWarnings(as.integer(a)) + 1L
    if (any(is.na(v) & !is.na(a)))
      stop_arg(sprintf("'path': the GT value '%s' is not an allele number", a[is.na(v) & !is.na(a)][1L]))
    m <- matrix(v, nrow(gt))
    top <- matrix(nalleles, nrow(gt), ncol(gt), byrow = TRUE)
    if (any(m > top, na.rm = TRUE))
      stop_arg(sprintf("'path': locus '%s' has a call to an allele beyond its REF and ALT",
                       locus[which(m > top, arr.ind = TRUE)[1L, 2L]]))
    m
  }
  list(first = number(1L), second = number(2L), phased = matrix(phased, nrow(gt)))
}

genotype_set <- function(source, path, persons, loci, alleles) {
  if (anyDuplicated(persons))
    stop_arg(sprintf("'%s': person '%s' appears twice in the file", if (source == "vcf") "path"
                     else "prefix", persons[anyDuplicated(persons)]))
  names(alleles) <- loci$locus
  structure(list(source = source, path = path, persons = as.character(persons), loci = loci,
                 alleles = alleles),
            class = "hap_genotypes")
}

needs_package <- function(pkg, who) {
  if (!requireNamespace(pkg, quietly = TRUE))
    stop_arg(sprintf("%s() needs the package '%s': install.packages(\"%s\")", who, pkg, pkg))
}

# The loci idx of a genotype set as the allele columns hap_pairs() takes: two
# columns per locus named locus.1 and locus.2, one row per person (row names
# the person ids), NA for a missing allele.
genotype_columns <- function(x, idx = seq_len(nrow(x$loci))) {
  first <- second <- matrix(NA_integer_, length(x$persons), length(idx))
  if (x$source == "plink") {
    # copies of A1, the first allele of the locus
    bed <- BEDMatrix::BEDMatrix(paste0(x$path, ".bed"), n = length(x$persons),
                                p = nrow(x$loci))
    d <- bed[, idx, drop = FALSE]
    first[] <- ifelse(d >= 1L, 1L, 2L)
    second[] <- ifelse(d == 2L, 1L, 2L)
    first[is.na(d)] <- second[is.na(d)] <- NA_integer_
  } else {
    first[] <- x$first[, idx]
    second[] <- x$second[, idx]
  }
  cols <- vector("list", 2L * length(idx))
  for (j in seq_along(idx)) {
    a <- x$alleles[[idx[j]]]
    cols[[2L * j - 1L]] <- a[first[, j]]
    cols[[2L * j]] <- a[second[, j]]
  }
  names(cols) <- paste0(rep(x$loci$locus[idx], each = 2L), c(".1", ".2"))
  out <- as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
  rownames(out) <- x$persons
  out
}

# hap_pairs() of a genotype set: its allele columns, its locus labels.
genotype_input <- function(geno, loci) {
  if (!inherits(geno, "hap_genotypes")) return(list(geno = geno, loci = loci))
  list(geno = genotype_columns(geno), loci = if (is.null(loci)) geno$loci$locus else loci)
}

#' @export
print.hap_genotypes <- function(x, ...) {
  chrom <- unique(x$loci$chrom)
  cat(sprintf("Genotypes of %d persons at %d loci from %s file '%s'\n", length(x$persons),
              nrow(x$loci), if (x$source == "plink") "the PLINK" else "the VCF",
              basename(paste0(x$path, if (x$source == "plink") ".bed" else ""))))
  cat(sprintf("Chromosome%s %s, positions %s to %s\n", if (length(chrom) > 1L) "s" else "",
              paste(utils::head(chrom, 10L), collapse = ", "),
              format(min(x$loci$position)), format(max(x$loci$position))))
  if (!is.null(x$phased) && any(x$phased))
    cat(sprintf("%d of %d calls phased (the phase is kept in $phased; the pair lists are built from the genotypes alone)\n",
                sum(x$phased), length(x$phased)))
  invisible(x)
}
