# Threads of the compiled engines.  options(quorvane.threads = k) sets how
# many threads a fit may use; unset, the cores R reports, at most 8.  Either
# way no more than the limits of the session: OMP_THREAD_LIMIT, and 2 under
# R CMD check (_R_CHECK_LIMIT_CORES_), nor more cores than R reports.  The
# count never changes a result, only how long a fit takes; a scan that runs
# its windows in parallel sets it to 1 for each window's fit, e.g. with
# withr::local_options(quorvane.threads = 1).
engine_threads <- function() {
  limit <- thread_limit()
  k <- getOption("quorvane.threads")
  if (is.null(k)) return(min(8L, limit))
  if (!is.numeric(k) || length(k) != 1L || !is.finite(k) || k < 1 || k != round(k))
    stop("options(quorvane.threads = ) must be one whole number of threads, 1 or more (it is ",
         paste(format(k), collapse = " "), "); unset it to use the cores of the machine, at most 8",
         call. = FALSE)
  as.integer(min(k, limit))
}

# The most threads this session allows.  The environment limits are read on
# every call, as a user may set them at any time.
thread_limit <- function() {
  limit <- machine_cores()
  omp <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (!is.na(omp) && omp >= 1L) limit <- min(limit, omp)
  check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(check) && check != "false") limit <- min(limit, 2L)
  limit
}

# Hands the count to the engines before an entry call; returns the count in
# force (1 in a build without OpenMP).
set_engine_threads <- function(threads = engine_threads())
  .Call("quorvane_set_threads", as.integer(threads), PACKAGE = "quorvane")

# The cores R reports, asked once a session: detectCores() starts a shell on
# some systems, several milliseconds that each entry call would pay.
machine_cores <- function() {
  if (is.null(core_count$cores)) {
    cores <- parallel::detectCores(logical = TRUE)
    core_count$cores <- if (is.na(cores) || cores < 1L) 1L else as.integer(cores)
  }
  core_count$cores
}
core_count <- new.env(parent = emptyenv())
