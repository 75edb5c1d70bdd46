# The survival score test without fitting the null on the listed pairs.  When
# neither x(h) nor the terms kept at the null depend on the pair, the model
# without the tested terms does not depend on the pairs at all: every listed
# pair of a person has the same hazard there and weighs in by its prior
# f_a f_b, and the frequencies carry no survival information (their estimate
# is the genotype-only one).  The null's constant effects are then those of
# the model with one pair per person, and the full model's score, information
# and influence terms at the null are those of the model whose constant
# effects are each record's prior-weighted mean design: two fits in which
# every person is plain, as in the scan's windows (R/scan-score.R).

# The score, inverse information, one-step change and robust variance of the
# full model at the null, by the mean designs; NULL when the fit does not
# allow it (the caller then fits the null on the listed pairs).
surv_score_by_means <- function(fit, terms) {
  args <- fit$args
  if (isTRUE(fit$matched) || !null_free_of_pairs(args)) return(NULL)
  kept <- subset_data(args$data, args$id, args$subset)
  rec <- survival_records(args$formula, kept$data, args$pairs, kept$id, na_rule(args$na.action))
  sub <- subset_pairs(args$pairs, rec$persons)
  designs <- surv_designs(NULL, fit$design_fun$z, NULL, "additive", rec, sub, args$pairs, FALSE)
  z <- designs$ztab
  row <- designs$combos$row
  if (!identical(colnames(z), fit$znames)) return(NULL)
  keep <- setdiff(fit$znames, terms)
  # every kept term takes one value on all the pairs of a record
  first <- match(row, row)
  if (any(z[, keep, drop = FALSE] != z[first, keep, drop = FALSE])) return(NULL)
  frq <- surv_freq(args$freq, args$freqdesign, args$rare, sub)
  freq <- if (frq$fixed) frq$freq
          else freq_from_u(as.double(frq$D %*% null_frequency_parameters(fit)))
  means <- matrix(NA_real_, nrow(kept$data), ncol(z), dimnames = list(NULL, colnames(z)))
  used <- setdiff(seq_len(nrow(kept$data)), rec$omitted)
  means[used, ] <- prior_means(z, row, designs$combos$pair, sub, freq)
  persons <- unique(data_persons(kept$id, kept$data, args$pairs))
  null <- one_pair_each(args$pairs$persons[persons])
  base <- args[setdiff(names(args), c("formula", "data", "pairs", "id", "zdesign", "freq",
                                      "haplotype", "coding", "xdesign", "freqdesign", "subset"))]
  base$iid <- FALSE
  beta0 <- stats::setNames(double(ncol(z)), colnames(z))
  if (length(keep)) {
    md <- with_mean_columns(args$formula, kept$data, means[, keep, drop = FALSE])
    null_fit <- refit(structure(list(args = mean_design_arguments(
      md$formula, md$data, kept$id, base, null, md$columns)), class = "hap_surv"), list())
    beta0[keep] <- coef(null_fit)
  }
  mean_design_score(args$formula, kept$data, kept$id, base, null, means, character(0), beta0)
}

# One pair per person from one invented locus, its three genotypes in turn
# (so a dose of it varies), and frequencies for its two haplotypes: the pair
# list of a model in which no term depends on the pair.
one_pair_each <- function(persons) {
  kind <- seq_along(persons) %% 3L + 1L
  locus <- data.frame(a = c("a", "a", "b")[kind], b = c("a", "b", "b")[kind])
  pairs <- hap_pairs(locus, id = persons)
  nhap <- length(pairs$haplotypes)
  list(pairs = pairs, freq = stats::setNames(rep(1 / nhap, nhap), pairs$haplotypes))
}
