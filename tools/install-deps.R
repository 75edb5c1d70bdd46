# Installs the packages that DESCRIPTION names under Imports and Suggests and
# that this machine lacks, from the configured CRAN mirror.
fields <- read.dcf("DESCRIPTION", fields = c("Imports", "Suggests"))
wanted <- unlist(strsplit(fields[!is.na(fields)], ","))
wanted <- trimws(sub("\\(.*\\)", "", wanted))
base <- rownames(installed.packages(priority = "base"))
wanted <- setdiff(wanted[nzchar(wanted)], c(base, "R"))
missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    stop("no CRAN mirror is set: set options(repos = c(CRAN = ...)) in your .Rprofile")
  install.packages(missing)
}
