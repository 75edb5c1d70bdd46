# Plot of a haplotype-frequency fit: each haplotype's estimated frequency
# with its confidence interval (robust standard errors), most frequent first.

#' @export
plot.hap_freq <- function(x, level = 0.95, ...) {
  ci <- confint(x, level = level)
  o <- order(-x$freq)
  k <- length(o)
  plot_with(graphics::plot,
            list(x = seq_len(k), y = x$freq[o], ylim = range(0, ci, finite = TRUE), xaxt = "n",
                 pch = 19, xlab = "", ylab = "frequency",
                 main = sprintf("Haplotype frequencies, %g%% intervals", 100 * level)),
            list(...))
  graphics::arrows(seq_len(k), ci[o, 1], seq_len(k), ci[o, 2], angle = 90, code = 3,
                   length = 0.04)
  graphics::axis(1, at = seq_len(k), labels = names(x$freq)[o], las = 2, cex.axis = 0.8)
  invisible(x)
}
