# Haplotype-pair lists: from unphased genotypes (allele pairs or SNP dosages)
# or ready-made lists to the pair list every entry of the library takes.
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
#   start_freq  frequencies (named, haplotype order) from the EM on the lists;
#               starting values of the estimations and the default choice of
#               reference.
#   sep         separator of the allele labels within a haplotype label.
#   dropped     labels of haplotypes left out because their EM frequency was
#               below min_freq (their pairs are dropped from every person who
#               has another pair).
#   pattern     integer, one per person: persons with the same number have the
#               same list (the EM and the information count each list once).
#   dropped_mass  per person, the posterior probability of the pairs left out
#               (pruning during the enumeration and min_freq).
#   left_out    per person, the number of pairs left out (the same two rules).
#   pruned      what pruning alone (min_posterior) left out while the loci
#               were added: pairs (over the persons, counted per person) and
#               largest_mass, the largest share of one person's probability.
#   typed_loci  per person, the number of loci with at least one allele typed
#               (NULL for ready-made lists).
#   em          the EM on the final lists: log-likelihood, iterations, starts.
#   memory_limit  the bound the lists were held to (bytes); matched fits hold
#               their donor-patient combinations to it too.

#' @export
hap_pairs <- function(geno = NULL, loci = NULL, id = NULL, reference = NULL,
                      pairs = NULL, alleles = NULL, sep = "-", ordered = FALSE,
                      min_freq = 1e-3, max_lost = 0.1, miss_val = c(0, NA), dosage = NULL,
                      min_posterior = 1e-7, n_starts = 10, em_maxiter = 5000,
                      em_tol = 1e-8, memory_limit = 2e9, locus_label = NULL) {
  if (!is.null(locus_label)) {
    if (!is.null(loci)) stop_arg("give the locus labels once, as 'loci' or as 'locus_label'")
    loci <- locus_label
  }
  input <- genotype_input(geno, loci)   # a genotype file read by read_plink()/read_vcf()
  geno <- input$geno; loci <- input$loci
  given <- !c(is.null(geno), is.null(dosage), is.null(pairs))
  if (sum(given) != 1L)
    stop_arg("give exactly one of 'geno' (allele pairs), 'dosage' (0/1/2 SNP genotypes) and 'pairs' (ready-made pair lists)")
  sep <- check_string(sep, "sep")
  ordered <- check_flag(ordered, "ordered")
  min_freq <- check_fraction(min_freq, "min_freq")
  max_lost <- check_number(max_lost, "max_lost", nonnegative = TRUE)
  em <- em_settings(n_starts, em_maxiter, em_tol)
  min_posterior <- check_fraction(min_posterior, "min_posterior")
  memory_limit <- check_number(memory_limit, "memory_limit", positive = TRUE)
  if (given[3L]) {
    listed <- pairs_from_lists(pairs, ordered)
    if (is.null(id)) check_unique_persons(listed$persons, "pairs")
    listed$persons <- person_ids(id, listed$persons)
  } else {
    if (is.null(id)) check_unique_persons(rownames(if (given[1L]) geno else dosage),
                                          if (given[1L]) "geno" else "dosage")
    g <- if (given[1L]) genotype_codes(geno, loci, alleles, sep, miss_val)
         else dosage_codes(dosage, loci, alleles)
    g$persons <- person_ids(id, g$persons, nrow(g$codes))
    listed <- grow_pairs(g, sep, min_posterior, em, memory_limit)
  }
  build_hap_pairs(listed, reference, sep, min_freq, max_lost, em, memory_limit)
}

# Person ids: the user's `id`, else the row names (or list names) given.
person_ids <- function(id, persons, n = length(persons)) {
  if (is.null(id)) return(if (is.null(persons)) as.character(seq_len(n)) else persons)
  if (length(id) != n)
    stop_arg(sprintf("'id' must have one value per person (%d), not %d", n, length(id)))
  if (anyNA(id)) stop_arg("'id' has missing values")
  if (anyDuplicated(id)) stop_arg(sprintf("'id' has a duplicated value '%s'",
                                          id[anyDuplicated(id)]))
  as.character(id)
}

# The EM settings shared by hap_pairs and hap_freq.
em_settings <- function(n_starts, maxiter, tol) {
  list(n_starts = check_count(n_starts, "n_starts", 1L, 1000L),
       maxiter = check_count(maxiter, "em_maxiter", 1L, 10000000L),
       tol = check_number(tol, "em_tol", positive = TRUE))
}

# From per-genotype lists (a pattern is one distinct list; `pattern` maps
# persons to patterns) to the object: EM on the lists, the min_freq rule,
# numbering with the reference last, the lists of every person.
build_hap_pairs <- function(listed, reference, sep, min_freq, max_lost, em, memory_limit) {
  labels <- listed$labels
  lists <- listed$lists
  weight <- tabulate(listed$pattern, nbins = length(lists$np))
  lost <- listed$lost
  left_out <- listed$left_out
  pattern <- listed$pattern
  pruned <- c(pairs = sum(as.double(left_out[pattern])),
              largest_mass = if (length(lost)) max(lost) else 0)
  fit <- run_em(lists, weight, 0, length(labels), em, listed$start)
  # Haplotypes with a frequency near zero put the maximum on the boundary of
  # the log-odds (minus infinity): drop their pairs from every genotype that
  # keeps another pair, rarest first, as long as the pairs dropped hold a
  # posterior probability of at most max_lost in total (so the log-likelihood
  # falls by about that much at most; rare but real haplotypes stay).
  dropped <- character(0)
  full_loglik <- fit$loglik
  rare <- rare_to_drop(lists, weight, fit, min_freq, max_lost)
  if (length(rare)) {
    rare_pair <- lists$a %in% rare | lists$b %in% rare
    keep <- !rare_pair | !(rowsum_by(!rare_pair, lists$np) > 0)[rep_len_np(lists$np)]
    lost <- combine_lost(lost, rowsum_by(fit$posterior * !keep, lists$np))
    left_out <- left_out + rowsum_by(!keep, lists$np)
    lists <- keep_rows(lists, keep)
    used <- sort(unique(c(lists$a, lists$b)))
    dropped <- setdiff(labels, labels[used])
    lists <- renumber(lists, used)
    labels <- labels[used]
    # One start from the full lists' best: that maximum moves only slightly.
    refit <- run_em(lists, weight, 0, length(labels), utils::modifyList(em, list(n_starts = 1L)),
                    fit$freq[used])
    fit[c("freq", "loglik", "posterior", "maxposterior", "iterations", "converged")] <-
      refit[c("freq", "loglik", "posterior", "maxposterior", "iterations", "converged")]
  }
  fit$loglik_lost <- full_loglik - fit$loglik
  f <- stats::setNames(fit$freq, labels)
  if (is.null(reference)) {
    reference <- labels[which.max(f)]
  } else {
    reference <- check_string(reference, "reference")
    if (!reference %in% labels)
      stop_arg(sprintf("'reference': haplotype '%s' is not in any pair list; the haplotypes are %s",
                       reference, paste(labels, collapse = ", ")))
  }
  haplotypes <- c(setdiff(labels, reference), reference)
  number <- match(labels, haplotypes) - 1L
  # The lists of every person: the rows of the person's genotype.
  guard_size(sum(as.double(lists$np[pattern])) * 24, memory_limit,
             "listing the pairs of every person", "persons with many compatible pairs")
  start <- cumsum(lists$np) - lists$np
  rows <- sequence(lists$np[pattern], from = start[pattern] + 1L)
  pairs <- cbind(number[lists$a[rows]], number[lists$b[rows]])
  storage.mode(pairs) <- "integer"
  structure(list(npairs = as.integer(lists$np[pattern]), pairs = pairs,
                 haplotypes = haplotypes, reference = reference, persons = listed$persons,
                 loci = listed$loci, alleles = listed$alleles, start_freq = f[haplotypes],
                 sep = sep, dropped = dropped, pattern = as.integer(pattern),
                 dropped_mass = stats::setNames(lost[pattern], listed$persons),
                 left_out = as.integer(left_out[pattern]), pruned = pruned,
                 typed_loci = listed$typed_loci,
                 em = fit[c("loglik", "iterations", "converged", "starts_loglik",
                            "starts_at_best", "loglik_lost")],
                 memory_limit = memory_limit),
            class = "hap_pairs")
}

# The haplotypes below min_freq whose pairs may be dropped: rarest first,
# while the posterior probability their pairs hold (persons weighted, a pair
# of two such haplotypes counted for both) stays within max_lost in total.
rare_to_drop <- function(lists, weight, fit, min_freq, max_lost) {
  rare <- which(fit$freq < min_freq)
  if (!length(rare)) return(integer(0))
  rare <- rare[order(fit$freq[rare])]
  pw <- fit$posterior * weight[rep_len_np(lists$np)]
  mass <- numeric(length(fit$freq))
  held <- rowsum(c(pw, pw[lists$a != lists$b]), c(lists$a, lists$b[lists$a != lists$b]))
  mass[as.integer(rownames(held))] <- held[, 1L]
  rare[cumsum(mass[rare]) <= max_lost]
}

# --- pair lists per genotype --------------------------------------------------
# A "lists" record holds the ordered pairs (a, b) of each distinct genotype
# (pattern) in pattern order: a, b 1-based haplotype numbers, np pairs per
# pattern.

rep_len_np <- function(np) rep.int(seq_along(np), np)
rowsum_by <- function(x, np) {
  s <- numeric(length(np))
  s[np > 0] <- rowsum(as.double(x), rep_len_np(np), reorder = TRUE)[, 1L]
  s
}
keep_rows <- function(lists, keep) {
  list(a = lists$a[keep], b = lists$b[keep],
       np = tabulate(rep_len_np(lists$np)[keep], nbins = length(lists$np)))
}
renumber <- function(lists, used) {
  lists$a <- match(lists$a, used)
  lists$b <- match(lists$b, used)
  lists
}
# Combined share of the probability dropped over successive steps.
combine_lost <- function(lost, now) 1 - (1 - lost) * (1 - pmin(pmax(now, 0), 1))

# The C++ EM on the lists: the first start is `start` (or equal frequencies),
# the others random frequencies (independent exponential draws, normalised).
# The draws come from a fixed seed of their own, so that a fit depends on the
# data and the arguments alone, and the caller's random numbers (a
# simulation, say) are neither consumed nor moved.
em_start_seed <- 20251226L
run_em <- function(lists, weight, inbreed, nhap, em, start = NULL) {
  if (is.null(start)) start <- rep(1 / nhap, nhap)
  start <- pmax(start, 1e-12)
  starts <- matrix(start / sum(start), nhap, em$n_starts)
  if (em$n_starts > 1L) {
    draws <- withr::with_seed(em_start_seed,
                              matrix(stats::rexp(nhap * (em$n_starts - 1L)), nhap))
    starts[, -1L] <- sweep(draws, 2L, colSums(draws), "/")
  }
  n <- length(lists$np)
  out <- call_entry("genoEM", pairs = as.integer(rbind(lists$a, lists$b) - 1L),
                    npairs = as.integer(lists$np), nhap = as.integer(nhap),
                    npersons = as.integer(n), weight = as.double(weight),
                    inbreed = as.double(rep_len(inbreed, n)),
                    nstarts = as.integer(em$n_starts), starts = as.double(starts),
                    maxiter = as.integer(em$maxiter), tolloglik = em$tol, tolfreq = em$tol,
                    freq = double(nhap), loglik = 0, startloglik = double(em$n_starts),
                    iterations = integer(em$n_starts), converged = integer(em$n_starts),
                    posterior = double(length(lists$a)), maxposterior = double(length(lists$a)),
                    startfreq = double(nhap * em$n_starts))
  best <- which.max(out$startloglik)
  at_best <- out$startloglik > out$loglik - 1e-5
  # Haplotypes whose frequency differs between starts that reach the best
  # log-likelihood are not identified by the genotypes.
  at_best_freq <- matrix(out$startfreq, nhap)[, at_best, drop = FALSE]
  highest <- lowest <- at_best_freq[, 1L]
  for (s in seq_len(ncol(at_best_freq))[-1L]) {
    highest <- pmax(highest, at_best_freq[, s])
    lowest <- pmin(lowest, at_best_freq[, s])
  }
  spread <- highest - lowest
  at_best <- out$startloglik > out$loglik - 1e-3
  list(freq = out$freq, loglik = out$loglik, posterior = out$posterior,
       maxposterior = out$maxposterior,
       iterations = out$iterations[best], converged = out$converged[best] == 1L,
       starts_loglik = out$startloglik, starts_at_best = sum(at_best), spread = spread)
}

# --- genotypes to allele codes ------------------------------------------------
# Both layouts become one integer matrix, persons x (2 per locus), allele
# codes 1.. into alleles[[l]] and 0 for a missing allele.

genotype_codes <- function(geno, loci, alleles, sep, miss_val) {
  if (!is.data.frame(geno) && !is.matrix(geno))
    stop_arg("'geno' must be a data frame or matrix with two allele columns per locus")
  if (!is.atomic(miss_val))
    stop_arg("'miss_val' must be a vector of the values that code a missing allele (default c(0, NA))")
  miss <- as.character(miss_val[!is.na(miss_val)])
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
    col[!is.na(col) & (!nzchar(col) | col %in% miss)] <- NA
    if (any(grepl(sep, col, fixed = TRUE)))
      stop_arg(sprintf("'geno' column %d has an allele containing the separator '%s' (see 'sep')",
                       j, sep))
    geno[[j]] <- col
  }
  warn_missing_codes(geno, miss_val)
  if (is.null(loci)) loci <- column_locus_labels(colnames(geno), L)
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
  codes <- matrix(0L, nrow(geno), 2L * L)
  for (j in seq_len(2L * L)) {
    k <- match(geno[[j]], alleles[[(j + 1L) %/% 2L]])
    codes[, j] <- ifelse(is.na(k), 0L, k)
  }
  list(codes = codes, alleles = alleles, loci = loci, persons = rownames(geno))
}

# SNP dosages: the number of copies of the second allele, 0, 1 or 2; NA missing.
dosage_codes <- function(dosage, loci, alleles) {
  refuse_logical_dosage(dosage)
  if (is.data.frame(dosage)) dosage <- as.matrix(dosage)
  if (!is.matrix(dosage) || !(is.numeric(dosage) || is.logical(dosage)))
    stop_arg("'dosage' must be a numeric matrix, one row per person and one column per SNP")
  if (nrow(dosage) < 1L || ncol(dosage) < 1L) stop_arg("'dosage' has no rows or no columns")
  bad <- !is.na(dosage) & !(dosage %in% c(0, 1, 2))
  if (any(bad)) {
    w <- which(bad, arr.ind = TRUE)[1L, ]
    stop_arg(sprintf("'dosage' must hold 0, 1, 2 or NA (copies of the second allele); row %d, column %d holds %s",
                     w[1L], w[2L], format(dosage[w[1L], w[2L]])))
  }
  L <- ncol(dosage)
  if (is.null(loci)) loci <- if (is.null(colnames(dosage))) paste0("L", seq_len(L))
                             else colnames(dosage)
  if (!is.character(loci) || length(loci) != L || anyNA(loci))
    stop_arg(sprintf("'loci' must have one label per SNP (%d)", L))
  if (is.null(alleles)) alleles <- c("1", "2")
  if (is.atomic(alleles)) alleles <- rep(list(alleles), L)
  if (!is.list(alleles) || length(alleles) != L ||
      any(vapply(alleles, function(a) length(a) != 2L || anyNA(a) || anyDuplicated(a) > 0,
                 logical(1))))
    stop_arg(sprintf("'alleles' for 'dosage': two distinct labels (first, second allele), or a list of such pairs, one per SNP (%d)", L))
  alleles <- lapply(alleles, as.character)
  names(alleles) <- loci
  codes <- matrix(0L, nrow(dosage), 2L * L)
  d <- matrix(as.integer(dosage), nrow(dosage))
  codes[, 2L * seq_len(L) - 1L] <- ifelse(is.na(d), 0L, ifelse(d == 2L, 2L, 1L))
  codes[, 2L * seq_len(L)] <- ifelse(is.na(d), 0L, ifelse(d == 0L, 1L, 2L))
  # A SNP where a single allele is seen lists only that allele, as the
  # allele-pair layout does.
  for (l in seq_len(L)) {
    present <- sort(unique(c(codes[, 2L * l - 1L], codes[, 2L * l])))
    present <- present[present > 0L]
    if (!length(present)) stop_arg(sprintf("'dosage': SNP '%s' has no observed genotype", loci[l]))
    for (j in 2L * l - 1:0) codes[, j] <- match(codes[, j], present, nomatch = 0L)
    alleles[[l]] <- alleles[[l]][present]
  }
  list(codes = codes, alleles = alleles, loci = loci, persons = rownames(dosage))
}

# --- ready-made lists -----------------------------------------------------------

# One two-column matrix (or data frame) of haplotype labels per person.
# Unordered lists get the reverse of every heterozygous pair.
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
  key <- vapply(per, function(m) paste(m[, 1L], m[, 2L], sep = "\r", collapse = "\n"), "")
  first <- !duplicated(key)
  per <- per[first]
  all <- do.call(rbind, per)
  labels <- sort(unique(c(all)))
  list(lists = list(a = match(all[, 1L], labels), b = match(all[, 2L], labels),
                    np = vapply(per, nrow, integer(1))),
       labels = labels, start = NULL, pattern = match(key, key[first]),
       lost = numeric(sum(first)), left_out = numeric(sum(first)), persons = persons, loci = NULL, alleles = NULL)
}

# Persons idx (positions) of a pair object, in that order; numbering kept.
subset_pairs <- function(pairs, idx) {
  end <- cumsum(pairs$npairs)
  start <- end - pairs$npairs + 1L
  rows <- rep(start[idx], pairs$npairs[idx]) + sequence(pairs$npairs[idx]) - 1L
  pairs$pairs <- pairs$pairs[rows, , drop = FALSE]
  pairs$npairs <- pairs$npairs[idx]
  pairs$persons <- pairs$persons[idx]
  pairs$pattern <- pairs$pattern[idx]
  pairs$dropped_mass <- pairs$dropped_mass[idx]
  if (!is.null(pairs$left_out)) pairs$left_out <- pairs$left_out[idx]
  if (!is.null(pairs$typed_loci)) pairs$typed_loci <- pairs$typed_loci[idx]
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
    cat(sprintf("%d haplotypes of frequency near zero left out: %s%s\n",
                length(x$dropped), paste(utils::head(x$dropped, 10L), collapse = ", "),
                if (length(x$dropped) > 10L) sprintf(", ... and %d more", length(x$dropped) - 10L)
                else ""))
  if (!is.null(x$left_out) && sum(x$left_out) > 0)
    cat(sprintf("%.0f pairs of low posterior probability left out (min_posterior, min_freq)\n",
                sum(as.double(x$left_out))))
  if (!is.null(x$pruned) && x$pruned[["pairs"]] > 0)
    cat(sprintf("of them %.0f pruned while the loci were added (posterior below min_posterior), holding at most %.3g of one person's probability\n",
                x$pruned[["pairs"]], x$pruned[["largest_mass"]]))
  if (!is.null(x$dropped_mass))
    cat(sprintf("Probability of the pairs left out: %.3g in total over persons, at most %.3g for one person\n",
                sum(x$dropped_mass), max(x$dropped_mass)))
  few <- if (is.null(x$typed_loci) || length(x$loci) < 2L) 0L else sum(x$typed_loci <= 1L)
  if (few > 0L)
    cat(sprintf("%d persons typed at one locus or none (%d at none): their pairs follow the haplotype frequencies, and they inform the frequencies little or not at all\n",
                few, sum(x$typed_loci == 0L)))
  if (!is.null(x$em))
    cat(sprintf("EM: log-likelihood %.3f after %d iterations; %d of %d starts reached it%s\n",
                x$em$loglik, x$em$iterations, x$em$starts_at_best, length(x$em$starts_loglik),
                if (isTRUE(x$em$loglik_lost > 0))
                  sprintf(" (%.3g below the lists before min_freq)", x$em$loglik_lost) else ""))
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
