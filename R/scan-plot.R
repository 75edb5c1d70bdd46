# The scan's plot: -log10 p of each window at its centre, a segment over the
# loci it spans; with several chromosomes, each in a band of its own along
# one axis.

#' @export
plot.hap_scan <- function(x, ...) {
  chroms <- unique(x$chrom)
  k <- match(x$chrom, chroms)
  y <- -log10(x$p.value)
  # each chromosome starts where the one before ends (positions from its first locus)
  first <- vapply(seq_along(chroms), function(i) min(x$start[k == i]), 0)
  width <- vapply(seq_along(chroms), function(i) max(x$end[k == i]), 0) - first
  several <- length(chroms) > 1L
  gap <- if (several) 0.02 * sum(width) + 1 else 0
  offset <- if (several) (c(0, cumsum(width + gap)[-length(chroms)]) - first)[k] else 0
  at <- x$position + offset
  plot_with(graphics::plot,
            list(x = at, y = y, type = "n", xlim = range(c(x$start, x$end) + offset),
                 xlab = if (several) "chromosome" else "position",
                 ylab = expression(-log[10](p)), xaxt = if (several) "n" else "s",
                 ylim = c(0, max(c(y, 1), na.rm = TRUE)),
                 main = sprintf("Haplotype scan, windows of %s %s", format(attr(x, "window_size")),
                                if (identical(attr(x, "by"), "bp")) "base pairs" else "loci")),
            list(...))
  if (several) {
    lo <- c(0, cumsum(width + gap)[-length(chroms)])
    hi <- lo + width
    usr <- graphics::par("usr")
    shade <- seq_along(chroms) %% 2L == 0L
    graphics::rect(lo[shade] - gap / 2, usr[3L], hi[shade] + gap / 2, usr[4L],
                   col = grDevices::adjustcolor("grey", 0.25), border = NA)
    graphics::axis(1L, at = (lo + hi) / 2, labels = chroms, tick = FALSE)
  }
  graphics::segments(x$start + offset, y, x$end + offset, y, col = "grey40")
  graphics::points(at, y, pch = 19)
  invisible(x)
}
