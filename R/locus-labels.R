# Locus labels from the names of the two allele columns of each locus, as
# users name them: "DQB.a1"/"DQB.a2", "A_1"/"A_2", "DRB1.1"/"DRB1.2",
# "Aa"/"Ab", "HLA-A_allele1"/"HLA-A_allele2" give "DQB", "A", "DRB1", "A",
# "HLA-A".  The label is what the two names share, less a trailing
# separator and allele word (lower case "a", so that "HLA_A1"/"HLA_A2" stay
# locus "HLA_A"); "L1", "L2", ... when the columns carry no names.
column_locus_labels <- function(column_names, L) {
  generic <- paste0("L", seq_len(L))
  if (is.null(column_names) || all(grepl("^V[0-9]+$", column_names))) return(generic)
  first <- column_names[2L * seq_len(L) - 1L]
  second <- column_names[2L * seq_len(L)]
  labels <- vapply(seq_len(L), function(l) {
    shared <- common_prefix(first[l], second[l])
    label <- sub("([._ -]+(allele|Allele|al|a)?|[._ -]*(allele|Allele))[._ -]*$", "", shared)
    if (nzchar(label)) label else sub("[._ -]*([12]|[aAbB])$", "", first[l])
  }, character(1))
  ifelse(nzchar(labels), labels, generic)
}

common_prefix <- function(x, y) {
  a <- strsplit(x, "")[[1L]]
  b <- strsplit(y, "")[[1L]]
  n <- min(length(a), length(b))
  differ <- which(a[seq_len(n)] != b[seq_len(n)])
  paste(a[seq_len(if (length(differ)) differ[1L] - 1L else n)], collapse = "")
}
