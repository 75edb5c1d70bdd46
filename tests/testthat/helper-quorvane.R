# Internal callers of the compiled library, shared by every test file.
call_entry <- quorvane:::call_entry
test_bridge <- quorvane:::test_bridge

# The tests run the engines on 2 threads (test-threads.R compares 1 and 3).
options(quorvane.threads = 2)

# Storage blocks still held by the library; 0 between calls.
live_blocks <- function() test_bridge("live_blocks")

# A test bridge call with the engines set to `threads` threads for it alone.
bridge_on_threads <- function(threads, name, ...) {
  withr::defer(quorvane:::set_engine_threads())
  quorvane:::set_engine_threads(threads)
  test_bridge(name, ...)
}

# The first n persons of hapsurv with age centred at 50, times made distinct
# for comparisons on untied data, and the dose of G-T-A-T from the true pairs.
hapsurv_untied <- function(n) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d$time <- d$time + seq_len(n) * 1e-5          # no tied times
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  d
}

# The listed pairs of one person as a sorted set of "a|b" label strings.
pair_set <- function(p, person) {
  rows <- rep(seq_along(p$npairs), p$npairs) == person
  h <- matrix(p$haplotypes[p$pairs[rows, , drop = FALSE] + 1L], ncol = 2)
  sort(paste(h[, 1], h[, 2], sep = "|"))
}

# A .quorvane_progress callback in env that keeps every report the entries
# make, read back as rows (phase, done, total, value) by progress_reports().
collect_progress <- function(env) {
  env$seen <- list()
  env$.quorvane_progress <- function(phase, done, total, value)
    seen[[length(seen) + 1]] <<- c(phase, done, total, value)
  environment(env$.quorvane_progress) <- env
  env
}

# The reports of a fit with `iterations` iterations and `replicates`
# replicates: the last report of each phase is always made (the iterations'
# with the final absolute score sum), and the phases come in order.
expect_progress_reports <- function(env, iterations, replicates, score) {
  seen <- do.call(rbind, env$seen)
  its <- seen[seen[, 1] == 0, , drop = FALSE]
  expect_equal(its[nrow(its), 2:3], c(iterations, iterations))
  expect_equal(its[nrow(its), 4], sum(abs(score)))
  expect_equal(seen[nrow(seen), 1:3], c(1, replicates, replicates))
  expect_true(all(diff(seen[, 1]) >= 0))
}

# Calls the .C entry `name` with `args` exactly as given (no conversion of
# storage modes, unlike call_entry()): a typed position must already hold the
# type the entry's table names, which is checked here, and an untyped one
# ("any") reaches the entry as it is.  `unread` names typed positions that the
# entry does not read, which may hold anything (a NaN included: R's own check
# of missing values is off, NAOK).
direct_entry_call <- function(name, args, unread = character(0)) {
  table <- quorvane:::entry_table(name)
  stopifnot(length(args) == length(table))
  typed <- table != "any" & !names(table) %in% unread
  wrong <- typed & vapply(args, storage.mode, "") != table
  if (any(wrong)) stop("direct_entry_call(", name, "): ", paste(names(table)[wrong], collapse = ", "),
                       " not of the table's type")
  out <- withCallingHandlers(
    do.call(.C, c(list(name), args, list(NAOK = TRUE, PACKAGE = "quorvane")), quote = TRUE),
    warning = function(w) if (grepl("type 'language'", conditionMessage(w), fixed = TRUE))
      invokeRestart("muffleWarning"))
  names(out) <- names(table)
  out
}

# Unphased genotypes of eight persons at two SNPs (allele columns a1, a2, b1,
# b2): the small panel of the tables of refused and warned-of inputs.
eight_person_genotypes <- function()
  data.frame(a1 = c("A", "A", "G", "A", "G", "A", "A", "G"),
             a2 = c("G", "A", "G", "A", "A", "G", "A", "G"),
             b1 = c("C", "T", "T", "C", "T", "C", "T", "T"),
             b2 = c("T", "T", "T", "C", "C", "T", "T", "T"))

# A data set shipped with the package, without attaching it.
shipped <- function(name) {
  e <- new.env()
  utils::data(list = name, package = "quorvane", envir = e)
  e[[name]]
}
# The typing columns of the shipped HLA data sets.
hla_cols <- paste0(rep(c("A", "B", "C", "DRB1", "DQB1"), each = 2), c(".1", ".2"))
