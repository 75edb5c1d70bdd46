# Calls the library's .C entry named .entry (a name no entry argument can
# partially match), with the thread count of options(quorvane.threads)
# handed to the engines first (R/threads.R).  The design entries take R call
# objects, and .C warns that passing a 'language' object is deprecated; that
# warning, and no other, is muffled here.
#
# Entries with an argument table in the library (the survival,
# competing-risks and genotype entries) get their call built from it: arguments are matched to the
# table by name as R matches a function's, and each is handed over in the
# storage mode the entry reads (see entry_arguments()).
call_entry <- function(.entry, ...) {
  args <- entry_arguments(.entry, list(...))
  set_engine_threads()
  withCallingHandlers(
    do.call(.C, c(list(.entry), args, list(PACKAGE = "quorvane")), quote = TRUE),
    warning = function(w) {
      if (grepl("passing an object of type 'language' to .C", conditionMessage(w),
                fixed = TRUE))
        invokeRestart("muffleWarning")
    }
  )
}

# The argument table of an entry as the library declares it: the storage mode
# of each argument ("double", "integer", or "any" for an R object or a
# position the entry never reads, passed as it is), named by the argument, in
# the entry's order; NULL for an entry without a table.  Read once per entry
# and session.
entry_tables <- new.env(parent = emptyenv())

entry_table <- function(entry) {
  if (!exists(entry, envir = entry_tables, inherits = FALSE))
    assign(entry, .Call("quorvane_entry_arguments", entry, PACKAGE = "quorvane"),
           envir = entry_tables)
  get(entry, envir = entry_tables, inherits = FALSE)
}

# The arguments of a call of `entry` as the table wants them, matched as R
# matches a function's arguments: by exact name, then by unique partial name,
# then the unnamed ones in order into the positions left.  The names given
# stay the labels of .C's result.  A name that matches no argument is refused;
# only an argument the entry does not read ("unused...") may have any name
# that begins with "unused".  A value in another numeric storage mode is
# converted (keeping its attributes): .C hands over the vector's memory as it
# is, so a double where the entry reads integers would be read as garbage, and
# an integer vector where it writes doubles would be overrun.
entry_arguments <- function(entry, args) {
  table <- entry_table(entry)
  if (is.null(table)) return(args)
  wanted <- names(table)
  fail <- function(...) stop(sprintf("entry '%s': ", entry), ..., call. = FALSE)
  if (length(args) != length(table))
    fail(sprintf("takes %d arguments (%s), not %d", length(table),
                 paste(wanted, collapse = ", "), length(args)))
  given <- names(args)
  if (is.null(given)) given <- character(length(args))
  named <- which(nzchar(given))
  if (anyDuplicated(given[named]))
    fail("given twice: ", paste(unique(given[named][duplicated(given[named])]), collapse = ", "))
  hit <- pmatch(given[named], wanted)
  spare <- is.na(hit) & startsWith(given[named], "unused")
  if (any(is.na(hit) & !spare))
    fail("no argument matches ", paste(given[named][is.na(hit) & !spare], collapse = ", "))
  position <- rep(NA_integer_, length(wanted))  # which given argument goes to slot k
  position[hit[!is.na(hit)]] <- named[!is.na(hit)]
  free_unread <- which(startsWith(wanted, "unused") & is.na(position))
  if (sum(spare) > length(free_unread))
    fail("more unread arguments than the entry has: ", paste(given[named][spare], collapse = ", "))
  position[free_unread[seq_len(sum(spare))]] <- named[spare]
  position[is.na(position)] <- which(!nzchar(given))
  args <- args[position]
  for (k in seq_along(args)) {
    mode <- table[[k]]
    if (mode == "any" || identical(storage.mode(args[[k]]), mode)) next
    if (!is.numeric(args[[k]]) && !is.logical(args[[k]]))
      stop(sprintf("entry '%s': argument '%s' must be %s, not %s", entry, wanted[k], mode,
                   typeof(args[[k]])), call. = FALSE)
    storage.mode(args[[k]]) <- mode
  }
  args
}

# Reaches the functions that take records (toolkit, callbacks) for the tests.
test_bridge <- function(what, ...) {
  .Call("quorvane_test", what, list(...), PACKAGE = "quorvane")
}
