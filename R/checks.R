# Validation of user inputs.  Everything is checked here, in R, before any
# number reaches the compiled library: the entries trust their callers.  Every
# error names the argument and says what is wrong.

stop_arg <- function(...) stop(..., call. = FALSE)

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop_arg(sprintf("'%s' must be TRUE or FALSE", name))
  x
}

# A single whole number in [lower, upper].
check_count <- function(x, name, lower = 0L, upper = .Machine$integer.max) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x != round(x) || x < lower ||
      x > upper)
    stop_arg(sprintf("'%s' must be a single whole number >= %d%s, not %s", name, lower,
                     if (upper < .Machine$integer.max) sprintf(" and <= %d", upper) else "",
                     given(x)))
  as.integer(x)
}

# What the user gave, short, for messages.
given <- function(x) {
  if (is.null(x)) return("NULL")
  if (!is.atomic(x)) return(sprintf("a %s", class(x)[1L]))
  if (length(x) != 1L) return(sprintf("%d values", length(x)))
  if (is.character(x)) sprintf("\"%s\"", x) else format(x, digits = 10)
}

# Arrays whose length follows from the user's arguments, checked before they
# are allocated: the library indexes its arrays with 32-bit integers.
# sizes: named numbers of values; remedy: what to change.
check_sizes <- function(sizes, who, remedy) {
  big <- which(sizes > .Machine$integer.max)
  if (!length(big)) return(invisible())
  n <- sizes[big[1L]]
  stop_arg(sprintf("%s: %s would need %.0f numbers (%.3g GB), more than the %d an array of the library can hold; %s",
                   who, names(sizes)[big[1L]], n, 8 * n / 1e9, .Machine$integer.max, remedy))
}

# The number of event times trimmed at each end of the standardised score
# process: at least one time must stay inside.
check_trim <- function(trim, nevents) {
  top <- max(0L, (nevents - 1L) %/% 2L)
  if (trim > top)
    stop_arg(sprintf("'trim' must lie between 0 and %d (it drops that many of the %d event times at each end of the score process, and one must remain), not %d",
                     top, nevents, trim))
  trim
}

# A frequency threshold: a single number in [0, 1).
check_fraction <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x < 0 || x >= 1)
    stop_arg(sprintf("'%s' must be a single frequency in [0, 1), not %s", name, given(x)))
  as.double(x)
}

# Per-person inbreeding coefficients in [0, 1): at 1 a person could only be
# homozygous and the genotype likelihood of the others would be zero.
check_inbreeding <- function(inbreed, n) {
  inbreed <- check_numeric_vector(inbreed, "inbreed", n, 0, 1)
  if (any(inbreed >= 1))
    stop_arg(sprintf("'inbreed' must lie in [0, 1), not %s (person %d)",
                     given(inbreed[inbreed >= 1][1L]), which(inbreed >= 1)[1L]))
  inbreed
}

# A single finite number, optionally > 0 or >= 0.
check_number <- function(x, name, positive = FALSE, nonnegative = FALSE) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x))
    stop_arg(sprintf("'%s' must be a single finite number", name))
  if (positive && x <= 0) stop_arg(sprintf("'%s' must be positive", name))
  if (nonnegative && x < 0) stop_arg(sprintf("'%s' must not be negative", name))
  as.double(x)
}

# A numeric vector of length n (a single value is recycled when recycle is
# TRUE) with every value in [lower, upper].  The values are checked before a
# single one is recycled.
check_numeric_vector <- function(x, name, n, lower = -Inf, upper = Inf, recycle = TRUE) {
  if (!is.numeric(x)) stop_arg(sprintf("'%s' must be numeric", name))
  if (length(x) != n && !(recycle && length(x) == 1L))
    stop_arg(sprintf("'%s' must have length %d%s, not %d", name, n,
                     if (recycle) " (or 1)" else "", length(x)))
  if (anyNA(x)) stop_arg(sprintf("'%s' has missing values", name))
  if (any(!is.finite(x))) stop_arg(sprintf("'%s' has non-finite values", name))
  if (any(x < lower | x > upper))
    stop_arg(sprintf("'%s' must lie between %g and %g", name, lower, upper))
  if (length(x) != n) x <- rep(x, n)
  as.double(x)
}

check_string <- function(x, name) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x))
    stop_arg(sprintf("'%s' must be a single non-empty string", name))
  x
}

check_hap_pairs <- function(x, name = "pairs") {
  if (!inherits(x, "hap_pairs"))
    stop_arg(sprintf("'%s' must be a 'hap_pairs' object (see hap_pairs())", name))
  # Rows of the data are matched to persons by name: a name listed twice
  # would give one person's rows to the other.
  twice <- anyDuplicated(x$persons)
  if (twice)
    stop_arg(sprintf("'%s': person '%s' is listed twice; every person needs a name of its own",
                     name, x$persons[twice]))
  x
}

# Label(s) of haplotypes to numbers (0-based), with a clear error otherwise.
hap_number <- function(pairs, label, name = "haplotype") {
  if (!is.character(label) || length(label) < 1L || anyNA(label))
    stop_arg(sprintf("'%s' must be haplotype label(s)", name))
  k <- match(label, pairs$haplotypes)
  if (anyNA(k))
    stop_arg(sprintf("'%s': unknown haplotype '%s'; the haplotypes are %s", name,
                     label[is.na(k)][1L], paste(pairs$haplotypes, collapse = ", ")))
  k - 1L
}

# Times: finite and not negative.
check_times <- function(x, name) {
  if (!is.numeric(x)) stop_arg(sprintf("'%s' must be numeric", name))
  if (anyNA(x)) stop_arg(sprintf("'%s' has missing values", name))
  if (any(!is.finite(x))) stop_arg(sprintf("'%s' has non-finite values", name))
  if (any(x < 0)) stop_arg(sprintf("'%s' has negative times", name))
  x
}

# A frequency design: a finite (nhap-1) x q matrix of full column rank.
check_freq_design <- function(D, K, name = "freqdesign") {
  if (!is.matrix(D) || !is.numeric(D))
    stop_arg(sprintf("'%s' must be a numeric matrix", name))
  if (nrow(D) != K)
    stop_arg(sprintf("'%s' must have %d rows (one per non-reference haplotype), not %d",
                     name, K, nrow(D)))
  if (ncol(D) < 1L) stop_arg(sprintf("'%s' must have at least one column", name))
  if (any(!is.finite(D))) stop_arg(sprintf("'%s' has non-finite values", name))
  if (qr(D)$rank < ncol(D)) stop_arg(sprintf("'%s' must have full column rank", name))
  storage.mode(D) <- "double"
  D
}

# One of a set of choices (several when several.ok), partial names allowed as
# match.arg() allows them; NULL gives the first choice, and so does the
# default (the whole set) unless several.ok.
check_choice <- function(x, name, choices, several.ok = FALSE) {
  if (is.null(x)) return(choices[1L])
  if (identical(x, choices)) return(if (several.ok) choices else choices[1L])
  fits <- is.character(x) && length(x) >= 1L && (several.ok || length(x) == 1L)
  hit <- if (fits) pmatch(x, choices, duplicates.ok = TRUE) else NA_integer_
  if (anyNA(hit))
    stop_arg(sprintf("'%s' must be %s %s, not %s", name,
                     if (several.ok) "one or more of" else "one of",
                     paste0("\"", choices, "\"", collapse = ", "),
                     given(if (fits) x[is.na(hit)][1L] else x)))
  unique(choices[hit])
}

# Persons named from the row or list names of the input: each name once, for
# the rows of the data are matched to persons by name.
check_unique_persons <- function(persons, name) {
  twice <- anyDuplicated(persons)
  if (twice)
    stop_arg(sprintf("'%s': person '%s' is named twice; give each person one entry, with a name of its own (or give 'id')",
                     name, persons[twice]))
  invisible(persons)
}

# Codes that usually mark a missing allele.  Outside 'miss_val' they are read
# as alleles of their own, which is rarely what the data mean.
usual_missing_codes <- c("N", "-", "?", "NA", "00", "-9")

# columns: the allele columns, as characters.
warn_missing_codes <- function(columns, miss_val) {
  found <- unique(unlist(lapply(columns, function(col) col[col %in% usual_missing_codes])))
  if (!length(found)) return(invisible())
  shown <- paste0("\"", found, "\"", collapse = ", ")
  warning(sprintf("'geno' holds the allele code%s %s, usual for a missing allele, but 'miss_val' is %s, so %s read as an allele; if it marks missing alleles add it to 'miss_val' (e.g. miss_val = c(0, NA, %s))",
                  if (length(found) > 1L) "s" else "", shown,
                  paste(deparse(miss_val), collapse = ""),
                  if (length(found) > 1L) "each is" else "it is", shown),
          call. = FALSE)
}

# TRUE/FALSE flags (a carrier indicator, say) are not allele counts.
refuse_logical_dosage <- function(dosage) {
  flags <- function(v) is.logical(v) && !all(is.na(v))
  has_flags <- if (is.data.frame(dosage)) any(vapply(dosage, flags, NA)) else flags(dosage)
  if (has_flags)
    stop_arg("'dosage' holds TRUE/FALSE values: carrier flags are not doses; give the number of copies of the second allele (0, 1 or 2) at each SNP")
  invisible()
}
