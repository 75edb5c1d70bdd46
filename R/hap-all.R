# Every haplotype at once: the dose (or carrier or homozygote indicator) of
# each haplotype of frequency at least min_freq, against the most frequent
# one as reference, with the rarer haplotypes pooled into one term.

#' @export
hap_all <- function(pairs, min_freq = 0.01, coding = c("additive", "dominant", "recessive"),
                    reference = NULL) {
  check_hap_pairs(pairs)
  min_freq <- check_number(min_freq, "min_freq", nonnegative = TRUE)
  coding <- check_choice(coding, "coding", c("additive", "dominant", "recessive"))
  f <- pairs$start_freq[pairs$haplotypes]
  reference <- if (is.null(reference)) names(f)[which.max(f)] else check_reference(pairs, reference)
  others <- setdiff(names(f)[order(-f)], reference)
  common <- others[f[others] >= min_freq]
  pooled <- setdiff(others, common)
  if (!length(common) && !length(pooled))
    stop_arg("'pairs' has a single haplotype: there is no haplotype effect to code")
  prefix <- c(additive = "dose", dominant = "dominant", recessive = "recessive")[[coding]]
  groups <- c(stats::setNames(as.list(common), sprintf("%s(%s)", prefix, common)),
              if (length(pooled)) stats::setNames(list(pooled), sprintf("%s(rare)", prefix)))
  numbers <- lapply(groups, function(g) match(g, pairs$haplotypes) - 1L)
  count <- switch(coding,
                  additive = function(h, k) sum(h %in% k),
                  dominant = function(h, k) as.double(any(h %in% k)),
                  recessive = function(h, k) as.double(all(h %in% k)))
  f <- function(x, h) vapply(numbers, function(k) count(h, k), 0)
  attr(f, "coding") <- names(groups)
  attr(f, "pooled") <- pooled
  attr(f, "reference") <- reference
  tabulated_coding(f, c(additive = "dose", dominant = "dominant", recessive = "recessive")[[coding]],
                   numbers, pairs$haplotypes)
}

# The reference of the coding: one haplotype label of the pair lists.
check_reference <- function(pairs, reference) {
  if (!is.character(reference) || length(reference) != 1L || is.na(reference))
    stop_arg(sprintf("'reference' must be a single haplotype label, such as \"%s\", not %s",
                     pairs$reference, given(reference)))
  if (reference %in% pairs$dropped)
    stop_arg(sprintf("'reference': haplotype '%s' was left out of the pair lists (its frequency was near zero; see hap_pairs(min_freq = )); choose one of %s",
                     reference, paste(pairs$haplotypes, collapse = ", ")))
  if (!reference %in% pairs$haplotypes)
    stop_arg(sprintf("'reference': '%s' is not a haplotype of 'pairs'; the haplotypes are %s",
                     reference, paste(pairs$haplotypes, collapse = ", ")))
  reference
}
