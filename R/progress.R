# Progress of a long survival fit: a cli progress bar over the iterations,
# with the absolute score sum, then one over the resampling replicates.  The
# survival entries call .quorvane_progress(phase, done, total, value) from
# the environment of the design calls (phase 0 iterations, 1 replicates), a
# few times a second at most; the iterations' last report has done = total =
# the passes made, so the bar ends where the fit stopped.
#
# options(quorvane.progress = TRUE) or FALSE decides; unset, bars are shown
# in interactive sessions only, and not for the fits hap_scan makes (one bar
# per window would bury the scan's own).  When shown, cli decides by its
# usual rules when a bar appears (only for fits that run for a while).
surv_progress <- function(env, frame) {
  if (!progress_wanted()) return(invisible(NULL))
  bars <- new.env(parent = emptyenv())
  env$.quorvane_progress <- function(phase, done, total, value) {
    name <- if (phase == 0L) "iterations" else "replicates"
    if (is.null(bars[[name]]))
      bars[[name]] <- cli::cli_progress_bar(
        name = if (phase == 0L) "hap_surv iterations" else "hap_surv resampling",
        total = total, .envir = frame,
        # the numbers before the bar, so that a narrow console cuts the bar
        format = paste("{cli::pb_name} {cli::pb_current}/{cli::pb_total}",
                       if (phase == 0L) "| score sum {cli::pb_status}" else "replicates",
                       "{cli::pb_bar}"))
    cli::cli_progress_update(id = bars[[name]], set = done, total = total, .envir = frame,
                             status = if (phase == 0L) score_label(value) else NULL)
    if (done >= total) cli::cli_progress_done(id = bars[[name]], .envir = frame)
    invisible(NULL)
  }
  invisible(NULL)
}

# Whether a fit shows its bars: as asked, else in interactive sessions
# (hap_scan sets the option to FALSE for its windows unless the user set it).
progress_wanted <- function() {
  asked <- getOption("quorvane.progress")
  if (!is.null(asked)) return(isTRUE(asked))
  interactive()
}

# The score sum in a bar: three significant digits, always whole ("1.05e-10").
score_label <- function(value) formatC(value, format = "e", digits = 2)
