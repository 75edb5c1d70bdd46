# Haplotype-pair lists: from unphased genotypes (or ready-made lists) to the
# pair list every entry of the library takes.
#
# Conventions of a "hap_pairs" object (front ends build on these; keep them
# stable):
#   npairs      integer, one per person: number of listed pairs.
#   pairs       integer matrix, sum(npairs) x 2: the pairs of person 1, then of
#               person 2, ...; 0-based haplotype numbers.  Pairs are ordered:
#               a heterozygous pair (a, b) is listed as (a, b) and (b, a), a
#               homozygous pair once, as the genotype likelihood expects.
#   haplotypes  character labels; haplotype number k has label haplotypes[k + 1].
#               The reference is the last one, number nhap - 1.
#   reference   label of the reference haplotype.
#   persons     person ids (character), in list order.
#   loci        locus labels (NULL for ready-made lists).
#   alleles     list of the alleles seen at each locus (NULL for ready-made lists).
#   start_freq  frequencies (named, haplotype order) from a short EM run on the
#               lists; starting values of the estimations and the default
#               choice of reference.
#   sep         separator of the allele labels within a haplotype label.
#   dropped     labels of haplotypes left out because their EM frequency was
#               below min_freq (their pairs are dropped from every person who
#               has another pair).

#' @export
hap_pairs <- function(geno = NULL, loci = NULL, id = NULL, reference = NULL,
                      pairs = NULL, alleles = NULL, sep = "-", ordered = FALSE,
                      min_freq = 1e-3) {
  if (is.null(geno) == is.null(pairs))
    stop_arg("give exactly one of 'geno' (genotypes) and 'pairs' (ready-made pair lists)")
  sep <- check_string(sep, "sep")
  ordered <- check_flag(ordered, "ordered")
  listed <- if (!is.null(geno)) pairs_from_genotypes(geno, loci, alleles, sep)
            else pairs_from_lists(pairs, ordered)
  persons <- listed$persons
  if (!is.null(id)) {
    if (length(id) != length(persons))
      stop_arg(sprintf("'id' must have one value per person (%d), not %d",
                       length(persons), length(id)))
    if (anyNA(id)) stop_arg("'id' has missing values")
    if (anyDuplicated(id)) stop_arg(sprintf("'id' has a duplicated value '%s'",
                                            id[anyDuplicated(id)]))
    persons <- as.character(id)
  }
  build_hap_pairs(listed$hap1, listed$hap2, listed$person, persons, reference,
                  loci = listed$loci, alleles = listed$alleles, sep = sep,
                  min_freq = min_freq)
}

# Numbers the haplotypes (reference last) and forms the object from one row
# per listed pair: labels hap1, hap2 and the person's position.
build_hap_pairs <- function(hap1, hap2, person, persons, reference, loci = NULL,
                            alleles = NULL, sep = "-", min_freq = 0) {
  labels <- sort(unique(c(hap1, hap2)))
  n <- length(persons)
  npairs <- tabulate(person, nbins = n)
  if (any(npairs == 0L))
    stop_arg(sprintf("person '%s' has no compatible haplotype pair", persons[npairs == 0L][1L]))
  first <- order(person)
  hap1 <- hap1[first]; hap2 <- hap2[first]; person <- person[first]
  f <- em_frequencies(match(hap1, labels), match(hap2, labels), person, length(labels))
  names(f) <- labels
  # Haplotypes with a frequency near zero put the maximum on the boundary of
  # the log-odds (minus infinity): drop their pairs from every person who
  # keeps another pair.  At the estimate those pairs have probability ~0.
  dropped <- character(0)
  min_freq <- check_number(min_freq, "min_freq", nonnegative = TRUE)
  if (min_freq > 0 && any(f < min_freq)) {
    rare_pair <- f[hap1] < min_freq | f[hap2] < min_freq
    keeps_other <- tabulate(person[!rare_pair], nbins = n) > 0L
    keep <- !rare_pair | !keeps_other[person]
    hap1 <- hap1[keep]; hap2 <- hap2[keep]; person <- person[keep]
    npairs <- tabulate(person, nbins = n)
    dropped <- setdiff(labels, c(hap1, hap2))
    labels <- sort(unique(c(hap1, hap2)))
    f <- em_frequencies(match(hap1, labels), match(hap2, labels), person, length(labels))
    names(f) <- labels
  }
  if (is.null(reference)) {
    reference <- labels[which.max(f)]
  } else {
    reference <- check_string(reference, "reference")
    if (!reference %in% labels)
      stop_arg(sprintf("'reference': haplotype '%s' is not in any pair list; the haplotypes are %s",
                       reference, paste(labels, collapse = ", ")))
  }
  haplotypes <- c(setdiff(labels, reference), reference)
  pairs <- cbind(match(hap1, haplotypes), match(hap2, haplotypes)) - 1L
  storage.mode(pairs) <- "integer"
  structure(list(npairs = as.integer(npairs), pairs = pairs, haplotypes = haplotypes,
                 reference = reference, persons = persons, loci = loci, alleles = alleles,
                 start_freq = f[haplotypes], sep = sep, dropped = dropped),
            class = "hap_pairs")
}

# Genotype table -> one row per listed pair.  Persons with the same genotype
# share one enumeration.
pairs_from_genotypes <- function(geno, loci, alleles, sep) {
  if (!is.data.frame(geno) && !is.matrix(geno))
    stop_arg("'geno' must be a data frame or matrix with two allele columns per locus")
  geno <- as.data.frame(geno, stringsAsFactors = FALSE)
  if (nrow(geno) < 1L) stop_arg("'geno' has no rows")
  if (ncol(geno) < 2L || ncol(geno) %% 2L != 0L)
    stop_arg(sprintf("'geno' must have two allele columns per locus; it has %d columns",
                     ncol(geno)))
  L <- ncol(geno) %/% 2L
  for (j in seq_len(ncol(geno))) {
    col <- geno[[j]]
    if (is.factor(col)) col <- as.character(col)
    if (!is.character(col) && !is.numeric(col) && !is.logical(col))
      stop_arg(sprintf("'geno' column %d must hold alleles as characters or integers", j))
    if (is.numeric(col) && any(is.finite(col) & col != round(col)))
      stop_arg(sprintf("'geno' column %d has non-integer alleles", j))
    col <- as.character(col)
    col[!is.na(col) & !nzchar(col)] <- NA
    if (any(grepl(sep, col, fixed = TRUE)))
      stop_arg(sprintf("'geno' column %d has an allele containing the separator '%s' (see 'sep')",
                       j, sep))
    geno[[j]] <- col
  }
  if (is.null(loci)) {
    cn <- colnames(geno)[2L * seq_len(L) - 1L]
    loci <- if (is.null(colnames(geno)) || all(grepl("^V[0-9]+$", cn))) paste0("L", seq_len(L))
            else sub("[._]?([12]|[aAbB])$", "", cn)
  }
  if (!is.character(loci) || length(loci) != L || anyNA(loci))
    stop_arg(sprintf("'loci' must have one label per locus (%d)", L))
  seen <- lapply(seq_len(L), function(l)
    sort(unique(stats::na.omit(c(geno[[2L * l - 1L]], geno[[2L * l]])))))
  if (is.null(alleles)) {
    alleles <- seen
  } else {
    if (!is.list(alleles) || length(alleles) != L)
      stop_arg(sprintf("'alleles' must be a list with the alleles of each of the %d loci", L))
    alleles <- lapply(alleles, as.character)
    for (l in seq_len(L)) {
      bad <- setdiff(seen[[l]], alleles[[l]])
      if (length(bad))
        stop_arg(sprintf("'geno' has allele '%s' at locus '%s', which is not among its 'alleles'",
                         bad[1L], loci[l]))
    }
  }
  for (l in seq_len(L)) if (!length(alleles[[l]]))
    stop_arg(sprintf("'geno': locus '%s' has no observed allele", loci[l]))
  names(alleles) <- loci
  persons <- rownames(geno)
  key <- do.call(paste, c(lapply(geno, function(col) ifelse(is.na(col), "\r", col)), sep = "\t"))
  ukey <- unique(key)
  lists <- lapply(match(ukey, key), function(i)
    person_pairs(unlist(geno[i, ], use.names = FALSE), alleles, sep))
  per <- lists[match(key, ukey)]
  m <- vapply(per, nrow, integer(1))
  all <- do.call(rbind, per)
  list(hap1 = all[, 1L], hap2 = all[, 2L], person = rep(seq_along(per), m),
       persons = persons, loci = loci, alleles = alleles)
}

# One person's ordered haplotype pairs: at each locus the ordered allele
# assignments compatible with the genotype (a missing allele stands for any
# allele of the locus), then every combination over the loci.
person_pairs <- function(g, alleles, sep) {
  L <- length(alleles)
  at_locus <- lapply(seq_len(L), function(l) {
    a <- g[2L * l - 1L]; b <- g[2L * l]
    A <- alleles[[l]]
    if (is.na(a) && is.na(b)) return(as.matrix(expand.grid(A, A, stringsAsFactors = FALSE)))
    if (is.na(a) || is.na(b)) {
      known <- if (is.na(a)) b else a
      return(unique(rbind(cbind(known, A), cbind(A, known))))
    }
    unique(rbind(c(a, b), c(b, a)))
  })
  idx <- as.matrix(expand.grid(lapply(at_locus, function(m) seq_len(nrow(m)))))
  h1 <- h2 <- character(nrow(idx))
  for (l in seq_len(L)) {
    rows <- at_locus[[l]][idx[, l], , drop = FALSE]
    h1 <- if (l == 1L) rows[, 1L] else paste(h1, rows[, 1L], sep = sep)
    h2 <- if (l == 1L) rows[, 2L] else paste(h2, rows[, 2L], sep = sep)
  }
  unique(cbind(unname(h1), unname(h2)))
}

# Ready-made lists: one two-column matrix (or data frame) of haplotype labels
# per person.  Unordered lists get the reverse of every heterozygous pair.
pairs_from_lists <- function(lists, ordered) {
  if (!is.list(lists) || is.data.frame(lists) || !length(lists))
    stop_arg("'pairs' must be a non-empty list with one two-column matrix of haplotype labels per person")
  persons <- names(lists)
  if (is.null(persons)) persons <- as.character(seq_along(lists))
  if (anyNA(persons) || any(!nzchar(persons)))
    stop_arg("'pairs': every element needs a name (person id), or none")
  per <- lapply(seq_along(lists), function(i) {
    m <- lists[[i]]
    if (is.data.frame(m)) m <- as.matrix(data.frame(lapply(m, as.character)))
    if (is.null(m)) m <- matrix(character(0), 0, 2)
    if (!is.matrix(m) || ncol(m) != 2L)
      stop_arg(sprintf("'pairs': the list of person '%s' must be a two-column matrix", persons[i]))
    m <- matrix(as.character(m), ncol = 2L)
    if (anyNA(m) || any(!nzchar(m)))
      stop_arg(sprintf("'pairs': the list of person '%s' has a missing haplotype label", persons[i]))
    if (!nrow(m))
      stop_arg(sprintf("person '%s' has no compatible haplotype pair", persons[i]))
    if (!ordered) m <- rbind(m, m[m[, 1L] != m[, 2L], 2:1, drop = FALSE])
    unique(m)
  })
  m <- vapply(per, nrow, integer(1))
  all <- do.call(rbind, per)
  list(hap1 = all[, 1L], hap2 = all[, 2L], person = rep(seq_along(per), m),
       persons = persons, loci = NULL, alleles = NULL)
}

# Expectation-maximisation for the frequencies under random pairing: the
# posterior of each listed pair is proportional to f_a f_b.
em_frequencies <- function(a, b, person, nhap, iterations = 200L, tol = 1e-10) {
  f <- rep(1 / nhap, nhap)
  n <- max(person)
  for (it in seq_len(iterations)) {
    w <- f[a] * f[b]
    w <- w / rowsum(w, person, reorder = TRUE)[person]
    s <- rowsum(c(w, w), c(a, b))
    counts <- numeric(nhap)
    counts[as.integer(rownames(s))] <- s
    f_new <- counts / (2 * n)
    done <- max(abs(f_new - f)) < tol
    f <- f_new
    if (done) break
  }
  f
}

# Persons idx (positions) of a pair object, in that order; numbering kept.
subset_pairs <- function(pairs, idx) {
  end <- cumsum(pairs$npairs)
  start <- end - pairs$npairs + 1L
  rows <- unlist(lapply(idx, function(i) seq.int(start[i], length.out = pairs$npairs[i])))
  pairs$pairs <- pairs$pairs[rows, , drop = FALSE]
  pairs$npairs <- pairs$npairs[idx]
  pairs$persons <- pairs$persons[idx]
  pairs
}

#' @export
print.hap_pairs <- function(x, ...) {
  n <- length(x$npairs)
  cat(sprintf("Haplotype pairs of %d persons", n))
  if (!is.null(x$loci)) cat(sprintf(" at %d loci (%s)", length(x$loci), paste(x$loci, collapse = ", ")))
  cat("\n")
  cat(sprintf("%d haplotypes, reference '%s'; %d listed ordered pairs, %d to %d per person;\n",
              length(x$haplotypes), x$reference, nrow(x$pairs), min(x$npairs), max(x$npairs)))
  cat(sprintf("%d persons with more than one compatible pair\n", sum(x$npairs > 1L)))
  if (length(x$dropped))
    cat(sprintf("%d haplotypes of frequency near zero left out: %s\n", length(x$dropped),
                paste(x$dropped, collapse = ", ")))
  f <- sort(x$start_freq, decreasing = TRUE)
  show <- utils::head(f, 10L)
  cat("Starting frequencies (EM on the lists):\n")
  print(round(show, 4))
  if (length(f) > 10L) cat(sprintf("... and %d more haplotypes\n", length(f) - 10L))
  invisible(x)
}

# One row per listed pair, with labels.
#' @export
as.data.frame.hap_pairs <- function(x, ...) {
  data.frame(person = rep(x$persons, x$npairs),
             hap1 = x$haplotypes[x$pairs[, 1L] + 1L], hap2 = x$haplotypes[x$pairs[, 2L] + 1L],
             stringsAsFactors = FALSE)
}
