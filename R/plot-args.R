# A graphics call whose defaults the caller's `...` override, so that every
# plot method takes main, xlab, ylab, col and the other graphical arguments.
plot_with <- function(fun, defaults, dots) {
  args <- defaults
  for (nm in names(dots)) args[nm] <- list(dots[[nm]])
  do.call(fun, args)
}

# Per-panel defaults: `main`, `xlab` and `ylab` given as vectors apply one
# element per panel, in turn.
panel_dots <- function(dots, k) {
  for (nm in intersect(c("main", "xlab", "ylab"), names(dots)))
    if (length(dots[[nm]]) > 1L) dots[[nm]] <- dots[[nm]][(k - 1L) %% length(dots[[nm]]) + 1L]
  dots
}
