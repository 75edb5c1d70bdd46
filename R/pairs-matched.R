# The size of a matched fit.  A couple whose genotype lists m pairs enters
# the matched entries with every (donor pair, patient pair) combination,
# m^2 design rows, so a few couples with long lists can need more memory than
# all the other couples together.  The rows are counted before any design is
# evaluated, and a fit above the memory limit of hap_pairs() (the one its own
# lists were held to) stops with the couples responsible.

# Bytes of one combination: its design values as an R list element (about
# 90 bytes for a few entries), the row indices that build it, and the
# engines' per-row priors and weights.
matched_row_bytes <- 160

matched_size_guard <- function(pairs, matched, caller) {
  if (!isTRUE(matched)) return(invisible())
  # lists made before hap_pairs() kept its limit: its default
  limit <- if (is.null(pairs$memory_limit)) formals(hap_pairs)$memory_limit else pairs$memory_limit
  combinations <- as.double(pairs$npairs)^2
  bytes <- matched_row_bytes * sum(combinations)
  if (bytes <= limit) return(invisible())
  top <- utils::head(order(-combinations), 3L)
  culprits <- paste(sprintf("'%s' (%d pairs, %.3g combinations)", pairs$persons[top],
                            pairs$npairs[top], combinations[top]), collapse = "; ")
  stop_arg(sprintf("%s: the matched couples need %.3g donor-patient combinations (each pair of a couple's list for the donor with each for the patient), about %.3g GB, above the memory_limit of hap_pairs() (%.3g GB); the largest come from couples %s. Prune the pair lists with a larger hap_pairs(min_posterior =) or min_freq = (rare haplotypes pooled away), or raise hap_pairs(memory_limit =)",
                   caller, sum(combinations), bytes / 1e9, limit / 1e9, culprits))
}
