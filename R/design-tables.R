# Design tables for the survival entries, handed over in place of the
# design calls: the values of x(h) and z(h) on every combination of a record
# and a pair (or, for couples, a donor pair and a patient pair), computed once
# in R, so that the entry reads rows instead of calling R at every event
# time.  The built-in codings (hap_additive(), hap_dominant(),
# hap_recessive(), hap_all(), the default baseline and the 'haplotype' design
# of hap_surv) are computed for all combinations at once; any other design is
# called once per combination, with its values checked.

# Values of a design on the combinations of design_combos(), one row each.
design_table_values <- function(fun, name, rows, combos, pairs, person_of_row) {
  builtin <- builtin_design_values(fun, rows, combos, pairs)
  if (!is.null(builtin)) return(builtin)
  design_values(fun, name, rows, combos, pairs, person_of_row)
}

# NULL unless `fun` is a built-in design: the baseline (attribute
# "design_table" = "baseline"), a coding followed by the covariates
# (attribute "design_table" = list(code = ...)), or a coding itself (marked
# by tabulated_coding()).  A coding built on a pair list numbered otherwise
# is left to design_values(), whose call of it says so.
builtin_design_values <- function(fun, rows, combos, pairs) {
  tab <- attr(fun, "design_table")
  if (is.null(tab) && !is.null(attr(fun, "count")) && is.null(combos$patient))
    tab <- list(code = fun, covariates = FALSE)
  if (is.null(tab)) return(NULL)
  n <- length(combos$row)
  if (identical(tab, "baseline")) return(matrix(1, n, 1L, dimnames = list(NULL, "(baseline)")))
  code <- tab$code
  if (!identical(attr(code, "haplotypes"), pairs$haplotypes)) return(NULL)
  h <- pairs$pairs[combos$pair, , drop = FALSE]
  count <- attr(code, "count")
  values <- lapply(attr(code, "haplotype_groups"), function(k) {
    first <- h[, 1L] %in% k
    second <- h[, 2L] %in% k
    as.double(switch(count, dose = first + second, dominant = first | second,
                     recessive = first & second))
  })
  out <- matrix(unlist(values, use.names = FALSE), n, length(values),
                dimnames = list(NULL, attr(code, "coding")))
  if (isTRUE(tab$covariates)) out <- cbind(out, rows[combos$row, , drop = FALSE])
  out
}

# A design table as the survival entries take it: the call
# .quorvane_table(M) with M, the table in the entry's row order (records, or
# the simple entries' persons, in the order handed to the entry, data rows
# `records`, each record's combinations in their order), as its argument.
entry_design_table <- function(table, combos, records) {
  # design_combos() lists each record's combinations together, records in
  # data order: the table's rows are taken a record's block at a time
  count <- tabulate(combos$row, length(records))
  first <- cumsum(count) - count
  o <- rep(first[records], count[records]) + sequence(count[records])
  M <- table[o, , drop = FALSE]
  dimnames(M) <- NULL
  storage.mode(M) <- "double"
  as.call(list(as.name(".quorvane_table"), M))
}
