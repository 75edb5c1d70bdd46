# The scan's plot: -log10 p of each window at its centre, a segment over the
# loci it spans; with several chromosomes, each in a band of its own along
# one axis.

#' @export
plot.hap_scan <- function(x, ...) {
  chrom <- ifelse(is.na(x$chrom), "", x$chrom)
  chroms <- unique(chrom)
  y <- -log10(x$p.value)
  # each chromosome starts where the one before ends (positions from its first locus)
  first <- tapply(x$start, chrom, min)[chroms]
  width <- tapply(x$end, chrom, max)[chroms] - first
  gap <- if (length(chroms) > 1L) 0.02 * sum(width) + 1 else 0
  offset <- stats::setNames(c(0, cumsum(width + gap)[-length(chroms)]) - first, chroms)
  at <- x$position + offset[chrom]
  several <- length(chroms) > 1L
  plot_with(graphics::plot,
            list(x = at, y = y, type = "n",
                 xlab = if (several) "chromosome" else "position",
                 ylab = expression(-log[10](p)), xaxt = if (several) "n" else "s",
                 ylim = c(0, max(c(y, 1), na.rm = TRUE)),
                 main = sprintf("Haplotype scan, windows of %s %s", format(attr(x, "window_size")),
                                if (identical(attr(x, "by"), "bp")) "base pairs" else "loci")),
            list(...))
  if (several) {
    lo <- first + offset[chroms]
    hi <- lo + width
    usr <- graphics::par("usr")
    shade <- seq_along(chroms) %% 2L == 0L
    graphics::rect(lo[shade] - gap / 2, usr[3L], hi[shade] + gap / 2, usr[4L],
                   col = grDevices::adjustcolor("grey", 0.25), border = NA)
    graphics::axis(1L, at = (lo + hi) / 2, labels = chroms, tick = FALSE)
  }
  graphics::segments(x$start + offset[chrom], y, x$end + offset[chrom], y, col = "grey40")
  graphics::points(at, y, pch = 19)
  invisible(x)
}
