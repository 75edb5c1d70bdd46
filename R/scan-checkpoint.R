# A scan's checkpoint: a folder holding a manifest (a hash of the genotypes,
# the data, the model and the windows, and the seed of every window) and one
# file per finished window, written as the window ends (to a temporary name,
# then renamed, so that a scan killed while writing leaves no half window).
# A scan run again with the same folder reuses the finished windows and runs
# the others with their own seeds, so that it gives the table of a scan that
# was never interrupted; a folder written for other data or another model is
# refused.  Workers on other machines need the folder on a shared file system.

scan_checkpoint <- function(path, job, windows, window, step, by) {
  store <- list(path = NULL, done = integer(0), rows = list())
  if (is.null(path)) {
    store$seeds <- sample.int(.Machine$integer.max, length(windows), replace = TRUE)
    return(store)
  }
  path <- check_string(path, "checkpoint")
  hash <- scan_hash(list(geno = genotype_key(job$panel$geno), loci = job$panel$loci,
                         job[c("formula", "data", "id", "persons", "model", "test", "min_freq",
                               "args")],
                         window = window, step = step, by = by, windows = windows))
  manifest <- file.path(path, "scan.rds")
  if (file.exists(manifest)) {
    old <- tryCatch(readRDS(manifest), error = function(e) NULL)
    if (is.null(old$hash) || !identical(old$hash, hash))
      stop_arg(sprintf("'checkpoint': '%s' holds the windows of a scan of other genotypes, data, model or windows; give another folder, or remove this one to start afresh",
                       path))
    store$seeds <- old$seeds
    files <- window_file(path, seq_along(windows))
    for (w in which(file.exists(files))) {
      row <- tryCatch(readRDS(files[w]), error = function(e) NULL)
      if (is.data.frame(row)) {
        store$done <- c(store$done, w)
        store$rows <- c(store$rows, list(row))
      }
    }
  } else {
    if (dir.exists(path) && length(list.files(path, all.files = TRUE, no.. = TRUE)))
      stop_arg(sprintf("'checkpoint': '%s' is a folder that holds other files; give a new or empty folder",
                       path))
    if (!dir.exists(path) && !dir.create(path, recursive = TRUE, showWarnings = FALSE))
      stop_arg(sprintf("'checkpoint': cannot create the folder '%s'", path))
    store$seeds <- sample.int(.Machine$integer.max, length(windows), replace = TRUE)
    write_atomically(list(hash = hash, seeds = store$seeds, windows = length(windows)),
                     manifest)
  }
  store$path <- normalizePath(path)
  store
}

window_file <- function(path, w) file.path(path, sprintf("window-%06d.rds", w))

checkpoint_write <- function(store, w, row) {
  if (!is.null(store$path)) write_atomically(row, window_file(store$path, w))
}

write_atomically <- function(object, file) {
  tmp <- tempfile(".partial-", tmpdir = dirname(file))
  saveRDS(object, tmp)
  if (!file.rename(tmp, file)) {
    unlink(tmp)
    stop(sprintf("hap_scan: cannot write the checkpoint file '%s'", file), call. = FALSE)
  }
}

# What identifies the genotypes: the files' contents for a genotype file,
# the allele columns themselves otherwise.
genotype_key <- function(geno) {
  if (!inherits(geno, "hap_genotypes")) return(geno)
  files <- if (geno$source == "plink") paste0(geno$path, c(".bed", ".bim", ".fam")) else geno$path
  unname(tools::md5sum(files))
}

# An MD5 hash of a value that does not change with the session: functions
# and formulas by their text (not their environment or byte code), the
# serialisation without its header (which names the R version).
scan_hash <- function(x) {
  stable <- function(v) {
    if (is.function(v) || inherits(v, "formula")) return(deparse(v))
    if (is.list(v) && !is.data.frame(v)) return(lapply(v, stable))
    v
  }
  bytes <- serialize(stable(x), NULL, version = 2L)
  tmp <- tempfile()
  on.exit(unlink(tmp))
  writeBin(bytes[-seq_len(14L)], tmp)
  unname(tools::md5sum(tmp))
}
