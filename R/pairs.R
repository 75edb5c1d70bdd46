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
#   em          the EM on the final lists: log-likelihood, iterations, starts.

#' @export
hap_pairs <- function(geno = NULL, loci = NULL, id = NULL, reference = NULL,
                      pairs = NULL, alleles = NULL, sep = "-", ordered = FALSE,
                      min_freq = 1e-3, max_lost = 0.1, miss_val = c(0, NA), dosage = NULL,
                      min_posterior = 1e-7, n_starts = 10, em_maxiter = 5000,
                      em_tol = 1e-8, memory_limit = 2e9) {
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
  withr::local_preserve_seed()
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
  pattern <- listed$pattern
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
                 em = fit[c("loglik", "iterations", "converged", "starts_loglik",
                            "starts_at_best", "loglik_lost")]),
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
# the others `start` times independent exponential draws (so each start keeps
# the first one's information but weighs the haplotypes differently), drawn
# from R's generator, so that set.seed()
# reproduces a fit.  hap_pairs and hap_freq put the generator's state back
# when they return, so that they leave the random numbers of the caller's own
# code (a simulation, say) as they were.
run_em <- function(lists, weight, inbreed, nhap, em, start = NULL) {
  if (is.null(start)) start <- rep(1 / nhap, nhap)
  start <- pmax(start, 1e-12)
  starts <- matrix(start / sum(start), nhap, em$n_starts)
  if (em$n_starts > 1L) {
    draws <- matrix(stats::rexp(nhap * (em$n_starts - 1L)), nhap)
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
  spread <- apply(matrix(out$startfreq, nhap)[, at_best, drop = FALSE], 1L, function(x) diff(range(x)))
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

# --- progressive enumeration ----------------------------------------------------
# Haplotypes grow one locus at a time.  At each locus, the pairs kept so far
# are extended by the genotype's alleles there; the haplotypes so formed are
# the candidates, and each genotype lists every compatible pair of them.  The
# EM then gives each listed pair its posterior weight: a haplotype is retained
# when some pair naming it has a weight of at least min_posterior (and every
# genotype keeps its most probable pair); every pair of two retained
# haplotypes is kept, the others are left out and their weight is recorded.
# So only pairs of plausible haplotypes are ever extended, never the full
# product of the loci.

grow_pairs <- function(g, sep, min_posterior, em, memory_limit) {
  codes <- g$codes
  L <- length(g$alleles)
  key <- do.call(paste, c(as.data.frame(codes), sep = "\t"))
  first <- !duplicated(key)
  pattern <- match(key, key[first])
  G <- codes[first, , drop = FALSE]
  weight <- tabulate(pattern, nbins = nrow(G))
  first_person <- g$persons[first]
  lost <- numeric(nrow(G))
  A <- matrix(integer(0), 0, 0)    # retained haplotypes, allele codes per locus
  lists <- list(a = integer(0), b = integer(0), np = rep(1L, nrow(G)))
  fit <- NULL
  for (l in seq_len(L)) {
    what <- sprintf("adding locus '%s' (%d of %d)", g$loci[l], l, L)
    opt <- locus_options(G[, 2L * l - 1L], G[, 2L * l], length(g$alleles[[l]]))
    size <- as.double(lists$np) * opt$np
    guard_size(sum(size) * 100, memory_limit, what,
               candidate_culprits(size, first_person, weight, G, g$loci))
    grown <- extend_lists(lists, A, opt, l == 1L, length(g$alleles[[l]]))
    A <- grown$A
    start <- natural_start(A, fit$freq, grown$parent, G, l, weight)
    Gl <- G[, seq_len(2L * l), drop = FALSE]
    lists <- guarded_match(A, Gl, memory_limit, what, first_person, weight, G, g$loci)
    if (l == L) {
      # The full product of the last step can be large: a short EM from every
      # start first prunes the pairs that none of them supports, and the EM to
      # convergence runs on what is left.
      fit <- run_em(lists, weight, 0, nrow(A), utils::modifyList(em, list(maxiter = 30L)), start)
      pruned <- prune_lists(lists, A, fit, min_posterior, lost)
      lists <- pruned$lists; A <- pruned$A; lost <- pruned$lost; start <- pruned$freq
    }
    fit <- run_em(lists, weight, 0, nrow(A), if (l < L) step_em(em) else em, start)
    pruned <- prune_lists(lists, A, fit, min_posterior, lost)
    lists <- pruned$lists; A <- pruned$A; lost <- pruned$lost
    fit$freq <- pruned$freq
  }
  labels <- g$alleles[[1L]][A[, 1L]]
  for (l in seq_len(L)[-1L]) labels <- paste(labels, g$alleles[[l]][A[, l]], sep = sep)
  ord <- order(labels)
  list(lists = renumber(lists, ord), labels = labels[ord], start = fit$freq[ord],
       pattern = pattern, lost = lost, persons = g$persons, loci = g$loci,
       alleles = g$alleles)
}

# A haplotype is retained when some pair naming it has a posterior weight of
# at least min_posterior (and every genotype keeps its most probable pair);
# every pair of two retained haplotypes is kept, the weight of the others is
# recorded as lost.
prune_lists <- function(lists, A, fit, min_posterior, lost) {
  owner <- rep_len_np(lists$np)
  ranked <- order(owner, -fit$posterior)
  best <- ranked[!duplicated(owner[ranked])]
  supported <- c(best, which(fit$maxposterior >= min_posterior))
  retained <- sort(unique(c(lists$a[supported], lists$b[supported])))
  keep <- lists$a %in% retained & lists$b %in% retained
  list(lists = renumber(keep_rows(lists, keep), retained), A = A[retained, , drop = FALSE],
       lost = combine_lost(lost, rowsum_by(fit$posterior * !keep, lists$np)),
       freq = fit$freq[retained] / sum(fit$freq[retained]))
}

# Between loci a single EM step from the frequencies carried over weighs the
# pairs: run to convergence on the loci so far, the EM would give weight zero
# to haplotypes that only the later loci support (its maximum on part of the
# loci lies on the boundary), and pruning would lose them.
step_em <- function(em) utils::modifyList(em, list(n_starts = 1L, maxiter = 1L))

# Every compatible pair of the haplotypes A for each genotype, after a count
# that the memory guard checks.
guarded_match <- function(A, G, memory_limit, what, first_person, weight, Gall, loci) {
  counted <- match_pairs(A, G, NULL)
  guard_size(sum(as.double(counted)) * 100, memory_limit, what,
             candidate_culprits(as.double(counted), first_person, weight, Gall, loci))
  match_pairs(A, G, counted)
}

# Ordered allele pairs (x, y) compatible with each genotype at one locus:
# both typed, the two orders; one typed allele k, (k, any) and (any, k);
# none typed, every pair of the m alleles.
locus_options <- function(g1, g2, m) {
  n <- length(g1)
  both <- g1 > 0L & g2 > 0L
  one <- xor(g1 > 0L, g2 > 0L)
  k <- pmax(g1, g2)
  np <- ifelse(both, ifelse(g1 == g2, 1L, 2L), ifelse(one, 2L * m - 1L, m * m))
  p <- rep.int(seq_len(n), np)
  j <- sequence(np)   # position within the genotype's options
  x <- y <- integer(length(p))
  # both typed
  s <- both[p]
  x[s] <- ifelse(j[s] == 1L, g1[p[s]], g2[p[s]])
  y[s] <- ifelse(j[s] == 1L, g2[p[s]], g1[p[s]])
  # one typed: (k, 1..m), then (1..m minus k, k)
  s <- one[p]
  jj <- j[s]; kk <- k[p[s]]
  first_half <- jj <= m
  other <- jj - m
  other <- other + (other >= kk)
  x[s] <- ifelse(first_half, kk, other)
  y[s] <- ifelse(first_half, jj, kk)
  # none typed
  s <- !both[p] & !one[p]
  x[s] <- (j[s] - 1L) %/% m + 1L
  y[s] <- (j[s] - 1L) %% m + 1L
  list(x = x, y = y, np = np)
}

# Every kept pair (h1, h2) of a genotype with every allele option (x, y) of it
# at the next locus gives the pair (h1 x, h2 y).
extend_lists <- function(lists, A, opt, first_locus, m) {
  if (first_locus) {
    A <- matrix(seq_len(m), m, 1L)
    return(list(lists = list(a = opt$x, b = opt$y, np = opt$np), A = A, parent = seq_len(m)))
  }
  pat <- rep_len_np(lists$np)
  reps <- opt$np[pat]
  row <- rep.int(seq_along(pat), reps)
  ostart <- cumsum(opt$np) - opt$np
  o <- sequence(reps, from = ostart[pat] + 1L)
  k1 <- (lists$a[row] - 1) * m + opt$x[o]
  k2 <- (lists$b[row] - 1) * m + opt$y[o]
  keys <- sort(unique(c(k1, k2)))
  parent <- (keys - 1) %/% m + 1
  A <- cbind(A[parent, , drop = FALSE], as.integer((keys - 1) %% m + 1))
  list(lists = list(a = match(k1, keys), b = match(k2, keys), np = lists$np * opt$np),
       A = A, parent = parent)
}

# Starting frequencies after adding locus l: the parent haplotype's frequency
# times the new allele's frequency among the typed alleles.
natural_start <- function(A, parent_freq, parent, G, l, weight) {
  m <- max(A[, l])
  typed <- c(G[, 2L * l - 1L], G[, 2L * l])
  p <- tabulate(rep(typed, rep(weight, 2L)), nbins = m) + 0.5
  f <- p[A[, l]] * if (is.null(parent_freq)) 1 else parent_freq[parent]
  f / sum(f)
}

# The compatible pairs of the haplotypes A (alleles per locus) for each
# genotype of G: with counts NULL only their numbers, else the pairs.
match_pairs <- function(A, G, counts) {
  fill <- !is.null(counts)
  out <- call_entry("genoMatchPairs", nhap = as.integer(nrow(A)), nloci = as.integer(ncol(A)),
                    hapalleles = as.integer(A), ngeno = as.integer(nrow(G)),
                    geno = as.integer(G), fill = as.integer(fill),
                    npairs = integer(nrow(G)), pairs = integer(if (fill) 2 * sum(counts) else 0))
  if (!fill) return(out$npairs)
  pr <- matrix(out$pairs, 2L)
  list(a = pr[1L, ] + 1L, b = pr[2L, ] + 1L, np = out$npairs)
}

# The persons behind most of a size: the genotypes with the largest shares,
# with their untyped loci.
candidate_culprits <- function(size, first_person, weight, G, loci) {
  top <- utils::head(order(-size), 3L)
  top <- top[size[top] > 0]
  parts <- vapply(top, function(p) {
    miss <- loci[G[p, 2L * seq_along(loci) - 1L] == 0L | G[p, 2L * seq_along(loci)] == 0L]
    sprintf("'%s'%s (%.3g pairs%s)", first_person[p],
            if (weight[p] > 1L) sprintf(" and %d more with the same genotype", weight[p] - 1L)
            else "", size[p],
            if (length(miss)) paste0(", untyped at ", paste(miss, collapse = ", ")) else "")
  }, character(1))
  paste("persons", paste(parts, collapse = "; "))
}

# Stops before an allocation of `bytes` above the limit.
guard_size <- function(bytes, limit, what, culprits) {
  if (bytes <= limit) return(invisible())
  stop_arg(sprintf("hap_pairs: %s needs about %.3g GB, above memory_limit (%.3g GB); most of it comes from %s. Use fewer loci, raise 'min_posterior' to prune more pairs, or raise 'memory_limit'",
                   what, bytes / 1e9, limit / 1e9, culprits))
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
       lost = numeric(sum(first)), persons = persons, loci = NULL, alleles = NULL)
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
  if (!is.null(x$dropped_mass))
    cat(sprintf("Probability of the pairs left out: %.3g in total over persons, at most %.3g for one person\n",
                sum(x$dropped_mass), max(x$dropped_mass)))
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
