# Scans: a window of `window` adjacent loci slides along the marker panel;
# in each window the haplotype pairs and frequencies are estimated from the
# genotypes, every haplotype above a frequency threshold gets a dose term
# (hap_all()), and the global test of no haplotype effect is run on a
# survival or competing-risks fit.  Windows run through future.apply, so the
# plan chosen with future::plan() decides where (sequentially by default);
# progress is reported through progressr.

#' @export
hap_scan <- function(geno, window, formula, data, id = NULL, model = c("survival", "cif"),
                     test = c("score", "wald"), min_freq = 0.01, position = NULL, step = 1,
                     ...) {
  model <- match.arg(model)
  test <- match.arg(test)
  if (!is.data.frame(geno) && !is.matrix(geno))
    stop_arg("'geno' must be a data frame or matrix with two allele columns per locus")
  if (ncol(geno) %% 2L != 0L)
    stop_arg(sprintf("'geno' must have two allele columns per locus; it has %d columns", ncol(geno)))
  L <- ncol(geno) %/% 2L
  window <- check_count(window, "window", 1L)
  if (window > L) stop_arg(sprintf("'window' (%d) exceeds the number of loci (%d)", window, L))
  step <- check_count(step, "step", 1L)
  min_freq <- check_number(min_freq, "min_freq", nonnegative = TRUE)
  if (!is.data.frame(data)) stop_arg("'data' must be a data frame")
  if (nrow(geno) != nrow(data))
    stop_arg(sprintf("'geno' must have one row per row of 'data' (%d), not %d", nrow(data),
                     nrow(geno)))
  position <- if (is.null(position)) seq_len(L) else
    check_numeric_vector(position, "position", L, recycle = FALSE)
  persons <- if (is.null(id)) NULL else if (is.character(id) && length(id) == 1L) data[[id]] else id
  if (!is.null(id) && is.null(persons)) stop_arg(sprintf("'id': 'data' has no column '%s'", id))
  loci <- locus_labels(geno, L)
  starts <- seq(1L, L - window + 1L, by = step)
  args <- list(...)
  # shown when the caller asks for progress (progressr::handlers(global = TRUE)
  # or progressr::with_progress())
  progress <- progressr::progressor(steps = length(starts))
  rows <- future.apply::future_lapply(starts, function(first) {
    on.exit(progress())
    scan_window(geno, first, window, loci, formula, data, id, persons, model, test,
                min_freq, args)
  }, future.seed = TRUE)
  out <- do.call(rbind, rows)
  out$position <- vapply(starts, function(s) mean(position[s:(s + window - 1L)]), 0)
  out <- cbind(window = seq_along(starts), out)
  structure(out, class = c("hap_scan", "data.frame"), window_size = window, model = model,
            test = test)
}

locus_labels <- function(geno, L) {
  cn <- colnames(geno)[2L * seq_len(L) - 1L]
  if (is.null(cn)) paste0("L", seq_len(L)) else sub("[._]?([12]|[aAbB])$", "", cn)
}

# One window: its pairs, the fit with a dose of every common haplotype, and
# the global test; a window whose fit fails gives missing values and says why.
scan_window <- function(geno, first, window, loci, formula, data, id, persons, model, test,
                        min_freq, args) {
  cols <- seq.int(2L * first - 1L, length.out = 2L * window)
  label <- paste(loci[first:(first + window - 1L)], collapse = "+")
  notes <- character(0)
  result <- withCallingHandlers(tryCatch({
    pairs <- hap_pairs(geno[, cols, drop = FALSE], id = persons)
    all <- hap_all(pairs, min_freq = min_freq)
    zdesign <- function(x, h) c(all(x, h), x)
    fit <- if (model == "survival") {
      do.call(hap_surv, c(list(formula = formula, data = data, pairs = pairs, id = id,
                               zdesign = zdesign), utils::modifyList(list(resample = 0), args)))
    } else {
      cif <- utils::modifyList(list(xdesign = function(x, h) c(baseline = 1), resample = 0), args)
      do.call(hap_cif, c(list(formula = formula, data = data, pairs = pairs, id = id,
                              zdesign = function(x, h) all(x, h)), cif))
    }
    t <- hap_global_test(fit, terms = attr(all, "coding"), type = test)
    data.frame(loci = label, haplotypes = length(pairs$haplotypes), statistic = t$statistic,
               df = t$df, p.value = t$p.value, stringsAsFactors = FALSE)
  }, error = function(e) {
    notes <<- c(notes, conditionMessage(e))
    data.frame(loci = label, haplotypes = NA_integer_, statistic = NA_real_, df = NA_real_,
               p.value = NA_real_, stringsAsFactors = FALSE)
  }), warning = function(w) {
    notes <<- c(notes, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  result$note <- paste(unique(notes), collapse = "; ")
  result
}

#' @export
print.hap_scan <- function(x, digits = 4, ...) {
  cat(sprintf("Haplotype scan: %d windows of %d loci, %s model, global %s test\n", nrow(x),
              attr(x, "window_size"), attr(x, "model"), attr(x, "test")))
  tab <- as.data.frame(unclass(x))
  tab$note <- NULL
  print(tab, digits = digits, row.names = FALSE)
  bad <- which(nzchar(x$note))
  if (length(bad))
    cat(sprintf("Notes: %s\n", paste(sprintf("window %d: %s", x$window[bad], x$note[bad]),
                                     collapse = "\n       ")))
  invisible(x)
}

#' @export
plot.hap_scan <- function(x, ...) {
  plot_with(graphics::plot,
            list(x = x$position, y = -log10(x$p.value), type = "b", pch = 19,
                 xlab = "position (window centre)", ylab = expression(-log[10](p)),
                 main = sprintf("Haplotype scan, windows of %d loci", attr(x, "window_size"))),
            list(...))
  invisible(x)
}
