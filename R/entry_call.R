# Calls the library's .C entry named .entry (a name no entry argument can
# partially match).  The design entries take R call
# objects, and .C warns that passing a 'language' object is deprecated; that
# warning, and no other, is muffled here.
#
# Entries with an argument table in the library (the competing-risks and
# genotype entries) get their call built from it: arguments given by name are
# put in the entry's order, and each is handed over in the storage mode the
# entry reads (see entry_arguments()).
call_entry <- function(.entry, ...) {
  args <- entry_arguments(.entry, list(...))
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
# of each argument ("double", "integer", or "any" for an R object), named by
# the argument, in the entry's order; NULL for an entry without a table.  Read
# once per entry and session.
entry_tables <- new.env(parent = emptyenv())

entry_table <- function(entry) {
  if (!exists(entry, envir = entry_tables, inherits = FALSE))
    assign(entry, .Call("quorvane_entry_arguments", entry, PACKAGE = "quorvane"),
           envir = entry_tables)
  get(entry, envir = entry_tables, inherits = FALSE)
}

# The arguments of a call of `entry` as the table wants them.  Either every
# argument is named, by the table's names, in any order, or none is and they
# come in the table's order.  Arguments the entry does not read ("unused...")
# are matched by position, whatever follows "unused" in their names.  A value
# in another numeric storage mode is converted (keeping its attributes): .C
# hands over the vector's memory as it is, so a double where the entry reads
# integers would be read as garbage, and an integer vector where it writes
# doubles would be overrun.
entry_arguments <- function(entry, args) {
  table <- entry_table(entry)
  if (is.null(table)) return(args)
  wanted <- names(table)
  if (length(args) != length(table))
    stop(sprintf("entry '%s' takes %d arguments (%s), not %d", entry, length(table),
                 paste(wanted, collapse = ", "), length(args)), call. = FALSE)
  given <- names(args)
  if (!is.null(given)) {
    if (!all(nzchar(given)))
      stop(sprintf("entry '%s': name every argument or none", entry), call. = FALSE)
    unread <- startsWith(wanted, "unused")
    given_unread <- startsWith(given, "unused")
    named <- given[!given_unread]
    problems <- c(
      if (length(setdiff(wanted[!unread], named)))
        paste("missing", paste(setdiff(wanted[!unread], named), collapse = ", ")),
      if (length(setdiff(named, wanted)))
        paste("unknown", paste(setdiff(named, wanted), collapse = ", ")),
      if (anyDuplicated(named))
        paste("given twice:", paste(unique(named[duplicated(named)]), collapse = ", ")))
    if (length(problems))
      stop(sprintf("entry '%s': %s", entry, paste(problems, collapse = "; ")), call. = FALSE)
    position <- integer(length(wanted))
    position[!unread] <- match(wanted[!unread], given)
    position[unread] <- which(given_unread)
    args <- args[position]
  }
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
