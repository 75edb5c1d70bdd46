# Progressive enumeration of the pair lists of genotypes.
#
# Haplotypes grow one locus at a time, and each distinct genotype carries its
# own list of pairs.  At each locus every pair a genotype kept so far is
# extended by the genotype's allele options there (the two orders of a typed
# heterozygote, the typed allele with any other where one allele is missing,
# every pair of alleles where the locus was never typed); a genotype typed
# so far lists every compatible pair of the haplotypes so formed
# (complete_lists()); an EM on the lists gives every pair its posterior
# weight (weigh_pairs() says which EM), and a genotype's pairs
# whose weight falls below min_posterior are left out (each genotype keeps its
# most probable pairs), their weight recorded.  The haplotypes are those that
# some kept pair names.  So storage and work follow the pairs that carry
# weight: a genotype untyped at a locus costs its kept pairs times the allele
# options there, never every pair of every haplotype.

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
  left_out <- numeric(nrow(G))
  A <- matrix(integer(0), 0, 0)    # haplotypes kept, allele codes per locus
  lists <- list(a = integer(0), b = integer(0), np = rep(1L, nrow(G)))
  fit <- NULL
  untyped <- logical(nrow(G))      # never typed at a locus of many alleles so far
  halves <- rep(1, nrow(G))        # bound on the haplotypes a genotype's pairs can hold
  for (l in seq_len(L)) {
    what <- sprintf("adding locus '%s' (%d of %d)", g$loci[l], l, L)
    m <- length(g$alleles[[l]])
    opt <- locus_options(G[, 2L * l - 1L], G[, 2L * l], m)
    size <- as.double(lists$np) * opt$np
    guard_size(enumeration_bytes(sum(size), nrow(A), m, em$n_starts), memory_limit, what,
               candidate_culprits(size, first_person, weight, G, g$loci))
    grown <- extend_lists(lists, A, opt, l == 1L, m)
    lists <- grown$lists
    A <- grown$A
    start <- natural_start(A, fit$freq, grown$parent, G, l, weight)
    untyped_here <- G[, 2L * l - 1L] == 0L & G[, 2L * l] == 0L & m > 4L
    untyped <- untyped | untyped_here
    halves <- halves * ifelse(G[, 2L * l - 1L] > 0L & G[, 2L * l] > 0L,
                              ifelse(G[, 2L * l - 1L] == G[, 2L * l], 1, 2), m)
    rematch <- !untyped & pmin(halves, nrow(A))^2 <= 1e7
    if (any(rematch))
      lists <- complete_lists(lists, A, G[, seq_len(2L * l), drop = FALSE], rematch, memory_limit,
                              what, first_person, weight, G, g$loci)
    if (l < L || any(untyped_here)) {
      fit <- weigh_pairs(lists, weight, nrow(A), em, start, untyped)
      pruned <- prune_pairs(lists, A, fit, min_posterior, lost, left_out)
      lists <- pruned$lists; A <- pruned$A; lost <- pruned$lost; left_out <- pruned$left_out
      start <- pruned$freq
    }
    if (l == L) {
      # A short EM from every start first leaves out the pairs that none of
      # them supports; the EM to convergence runs on what is left.
      fit <- run_em(lists, weight, 0, nrow(A), utils::modifyList(em, list(maxiter = 30L)), start)
      pruned <- prune_pairs(lists, A, fit, min_posterior, lost, left_out)
      lists <- pruned$lists; A <- pruned$A; lost <- pruned$lost; left_out <- pruned$left_out
      fit <- run_em(lists, weight, 0, nrow(A), em, pruned$freq)
      pruned <- prune_pairs(lists, A, fit, min_posterior, lost, left_out)
      lists <- pruned$lists; A <- pruned$A; lost <- pruned$lost; left_out <- pruned$left_out
    }
    fit$freq <- pruned$freq
  }
  labels <- g$alleles[[1L]][A[, 1L]]
  for (l in seq_len(L)[-1L]) labels <- paste(labels, g$alleles[[l]][A[, l]], sep = sep)
  ord <- order(labels)
  list(lists = renumber(lists, ord), labels = labels[ord], start = fit$freq[ord],
       pattern = pattern, lost = lost, left_out = left_out, persons = g$persons,
       loci = g$loci, alleles = g$alleles, typed_loci = typed_loci(codes))
}

# The genotypes typed so far at every locus of many alleles (`typed`) list
# every compatible pair of the candidate haplotypes A (Gl: the genotypes at
# the loci so far), as a genotype's own path may have left out a pair of two
# haplotypes that others keep.  The count costs the square of a genotype's
# compatible halves, so only genotypes with few of them (at most about 3000:
# the product over the loci of 1 for a homozygote, 2 for a heterozygote, the
# allele count where an allele is missing) are listed anew; the others keep
# their own extended lists, which hold the pairs that carry weight.
complete_lists <- function(lists, A, Gl, typed, memory_limit, what, first_person, weight, G,
                           loci) {
  counts <- match_pairs(A, Gl[typed, , drop = FALSE], NULL)
  size <- numeric(length(typed))
  size[typed] <- counts
  guard_size(enumeration_bytes(sum(size) + sum(lists$np[!typed]), nrow(A), 1, 1), memory_limit,
             what, candidate_culprits(size, first_person, weight, G, loci))
  matched <- match_pairs(A, Gl[typed, , drop = FALSE], counts)
  owner <- rep_len_np(lists$np)
  own <- !typed[owner]
  who <- c(owner[own], which(typed)[rep_len_np(matched$np)])
  o <- order(who)
  list(a = c(lists$a[own], matched$a)[o], b = c(lists$b[own], matched$b)[o],
       np = tabulate(who, nbins = length(lists$np)))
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

# Per person, the number of loci with at least one allele typed.
typed_loci <- function(codes) {
  L <- ncol(codes) %/% 2L
  as.integer(rowSums(codes[, 2L * seq_len(L) - 1L, drop = FALSE] > 0L |
                     codes[, 2L * seq_len(L), drop = FALSE] > 0L))
}

# Working storage of an enumeration step that lists `pairs` pairs, from
# `nhap` haplotypes extended by m alleles, in bytes: per pair its extension
# keys and the EM's weights; per haplotype (each pair names at most two new
# ones) its allele codes and the frequencies of every EM start.  The memory
# guard reads it before the step, so a list that would double at every locus
# (a genotype without phase information) stops before the step that would
# not fit, not after it.
enumeration_bytes <- function(pairs, nhap, m, n_starts) {
  haplotypes <- min(2 * pairs, max(nhap, 1) * m)
  120 * pairs + 80 * max(n_starts, 5) * haplotypes
}

# The weights of the pairs between loci.  A single EM step from the
# frequencies carried over weighs the pairs of genotypes typed so far: run to
# convergence on the loci so far, the EM would give weight zero to haplotypes
# that only the later loci support (its maximum on part of the loci lies on
# the boundary), and pruning would lose them.  The pairs of a genotype never
# typed at this or an earlier locus of more than 4 alleles (`untyped`) are
# weighed by the EM to convergence (one start, tolerance 1e-6: the weights
# only decide which pairs go on): its allele options there are all the
# allele pairs, and only the frequencies the other genotypes settle tell the
# likely ones apart.  Such a pair also goes on when the single step gives it
# at least `step_keep` (so at most 1 / step_keep of them per genotype), as
# the converged EM would lose pairs of haplotypes that later loci support.
# (At a locus of few alleles, a SNP, the options are few and the single step
# keeps them.)
step_keep <- 1e-3
weigh_pairs <- function(lists, weight, nhap, em, start, untyped) {
  fit <- run_em(lists, weight, 0, nhap, utils::modifyList(em, list(n_starts = 1L, maxiter = 1L)),
                start)
  if (!any(untyped)) return(fit)
  settled <- run_em(lists, weight, 0, nhap,
                    utils::modifyList(em, list(n_starts = 1L, tol = max(em$tol, 1e-6))), fit$freq)
  on_untyped <- untyped[rep_len_np(lists$np)]
  by_step <- ifelse(fit$maxposterior >= step_keep, fit$maxposterior, 0)
  fit$posterior[on_untyped] <- settled$posterior[on_untyped]
  fit$maxposterior[on_untyped] <- pmax(settled$maxposterior, by_step)[on_untyped]
  fit
}

# A genotype's pair is left out when its posterior weight under every start
# is below min_posterior, unless it is one of the genotype's most probable
# pairs; the haplotypes kept are those the kept pairs name.  `lost` gathers
# each genotype's share of probability left out, `left_out` its number of
# pairs left out.
prune_pairs <- function(lists, A, fit, min_posterior, lost, left_out) {
  owner <- rep_len_np(lists$np)
  best <- numeric(length(lists$np))
  if (length(owner)) best[lists$np > 0] <- tapply(fit$posterior, owner, max)
  keep <- fit$maxposterior >= min_posterior | fit$posterior >= best[owner] * (1 - 1e-12)
  kept <- keep_rows(lists, keep)
  used <- sort(unique(c(kept$a, kept$b)))
  list(lists = renumber(kept, used), A = A[used, , drop = FALSE],
       lost = combine_lost(lost, rowsum_by(fit$posterior * !keep, lists$np)),
       left_out = left_out + rowsum_by(!keep, lists$np),
       freq = fit$freq[used] / sum(fit$freq[used]))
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
  # the new haplotypes are the keys in use, in increasing order; numbered
  # through a table over every possible key (nrow(A) x m of them), which
  # costs far less than sorting and matching millions of keys
  used <- logical(nrow(A) * m)
  used[k1] <- TRUE
  used[k2] <- TRUE
  keys <- which(used)
  number <- integer(length(used))
  number[keys] <- seq_along(keys)
  parent <- (keys - 1) %/% m + 1
  A <- cbind(A[parent, , drop = FALSE], as.integer((keys - 1) %% m + 1))
  list(lists = list(a = number[k1], b = number[k2], np = lists$np * opt$np),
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

