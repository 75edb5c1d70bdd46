# Progress of a long survival fit: a cli progress bar over the iterations,
# with the absolute score sum, then one over the resampling replicates.  The
# simple entries call .quorvane_progress(phase, done, total, value) from the
# environment of the design calls (phase 0 iterations, 1 replicates), a few
# times a second at most.  options(quorvane.progress = FALSE) turns it off;
# otherwise cli decides, by its usual rules, whether and when a bar is shown
# (not in non-interactive sessions, and only for fits that run for a while).
surv_progress <- function(env, frame) {
  if (!isTRUE(getOption("quorvane.progress", TRUE))) return(invisible(NULL))
  bars <- new.env(parent = emptyenv())
  env$.quorvane_progress <- function(phase, done, total, value) {
    name <- if (phase == 0L) "iterations" else "replicates"
    if (is.null(bars[[name]]))
      bars[[name]] <- cli::cli_progress_bar(
        name = if (phase == 0L) "hap_surv iterations" else "hap_surv resampling",
        total = total, .envir = frame,
        format = paste("{cli::pb_name} {cli::pb_bar} {cli::pb_current}/{cli::pb_total}",
                       if (phase == 0L) "| score sum {cli::pb_status}" else "replicates"))
    cli::cli_progress_update(id = bars[[name]], set = done, .envir = frame,
                             status = if (phase == 0L) format(value, digits = 3) else NULL)
    if (done >= total) cli::cli_progress_done(id = bars[[name]], .envir = frame)
    invisible(NULL)
  }
  invisible(NULL)
}
