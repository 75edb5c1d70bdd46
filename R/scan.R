# Scans: a window of adjacent loci (a number of loci, or a stretch of base
# pairs) slides along the marker panel, chromosome by chromosome; in each
# window the haplotype pairs and frequencies are estimated from the
# genotypes, every haplotype above a frequency threshold gets a dose term
# (hap_all()), and the global test of no haplotype effect is run on a
# survival or competing-risks fit.  Windows run through future.apply, so the
# plan chosen with future::plan() decides where (sequentially by default);
# progress is reported through progressr.  Everything a window does not
# change (the arguments, the response, the covariates, the persons) is checked
# once before the first window.  With a checkpoint every finished window is
# stored as it ends, and a scan run again reuses them.

#' @export
hap_scan <- function(geno, window, formula, data, id = NULL, model = c("survival", "cif"),
                     test = c("score", "wald"), min_freq = 0.01, position = NULL, step = 1,
                     by = c("loci", "bp"), checkpoint = NULL, ...) {
  model <- check_choice(model, "model", c("survival", "cif"))
  test <- check_choice(test, "test", c("score", "wald"))
  by <- check_choice(by, "by", c("loci", "bp"))
  panel <- scan_panel(geno, position)
  if (by == "loci") {
    window <- check_count(window, "window", 1L)
    step <- check_count(step, "step", 1L)
  } else {
    window <- check_number(window, "window", positive = TRUE)
    step <- if (missing(step)) window / 2 else check_number(step, "step", positive = TRUE)
  }
  min_freq <- check_number(min_freq, "min_freq", nonnegative = TRUE)
  if (!is.data.frame(data)) stop_arg("'data' must be a data frame")
  persons <- scan_persons(panel, data, id)
  windows <- scan_windows(panel, window, step, by)
  args <- scan_arguments(list(...), model)
  job <- list(panel = panel, formula = formula, data = data, id = id, persons = persons,
              model = model, test = test, min_freq = min_freq, args = args)
  job$null <- check_scan_model(job)
  store <- scan_checkpoint(checkpoint, job, windows, window, step, by)
  todo <- setdiff(seq_along(windows), store$done)
  # A window's fit runs on one thread when several workers share the cores.
  one_thread <- future::nbrOfWorkers() > 1
  # The windows' fits show no bars of their own (one per window would bury the
  # scan's), unless the user has asked for them.
  window_bars <- getOption("quorvane.progress", FALSE)
  progress <- progressr::progressor(steps = length(todo))
  fresh <- future.apply::future_lapply(todo, function(w) {
    on.exit(progress())
    withr::local_options(list(quorvane.progress = window_bars))
    if (one_thread) withr::local_options(list(quorvane.threads = 1L))
    row <- withr::with_seed(store$seeds[w], scan_window(job, windows[[w]]))
    checkpoint_write(store, w, row)
    row
  }, future.seed = TRUE)
  rows <- vector("list", length(windows))
  rows[todo] <- fresh
  rows[store$done] <- store$rows
  out <- do.call(rbind, rows)
  extent <- t(vapply(windows, function(w) range(panel$loci$position[w]), double(2)))
  out <- cbind(window = seq_along(windows), out,
               position = vapply(windows, function(w) mean(panel$loci$position[w]), 0),
               chrom = vapply(windows, function(w) panel$loci$chrom[w[1L]], ""),
               start = extent[, 1L], end = extent[, 2L], stringsAsFactors = FALSE)
  failed <- sum(is.na(out$p.value))
  if (failed > nrow(out) / 2) {
    first <- which(is.na(out$p.value))[1L]
    warning(sprintf("hap_scan: %d of %d windows could not be fitted; window %d: %s", failed,
                    nrow(out), first, out$note[first]), call. = FALSE)
  }
  structure(out, class = c("hap_scan", "data.frame"), window_size = window, by = by,
            model = model, test = test)
}

# The panel: the loci (label, chromosome, position) and how to get the allele
# columns of some of them.  Allele columns in a data frame or matrix, or a
# genotype file (read_plink(), read_vcf()) whose loci are read when needed.
scan_panel <- function(geno, position) {
  if (inherits(geno, "hap_genotypes")) {
    loci <- geno$loci
    if (!is.null(position))
      loci$position <- check_numeric_vector(position, "position", nrow(loci), recycle = FALSE)
  } else {
    if (!is.data.frame(geno) && !is.matrix(geno))
      stop_arg("'geno' must be a data frame or matrix with two allele columns per locus, or genotypes read by read_plink() or read_vcf()")
    if (ncol(geno) %% 2L != 0L)
      stop_arg(sprintf("'geno' must have two allele columns per locus; it has %d columns", ncol(geno)))
    L <- ncol(geno) %/% 2L
    loci <- data.frame(locus = locus_labels(geno, L), chrom = NA_character_,
                       position = if (is.null(position)) seq_len(L) else
                         check_numeric_vector(position, "position", L, recycle = FALSE),
                       stringsAsFactors = FALSE)
  }
  chrom <- ifelse(is.na(loci$chrom), "", loci$chrom)
  # Windows take loci in panel order: the panel must run along each
  # chromosome, one chromosome after the other.
  block <- cumsum(c(TRUE, chrom[-1L] != chrom[-length(chrom)]))
  if (anyDuplicated(chrom[!duplicated(block)]))
    stop_arg(sprintf("'geno': the loci of chromosome '%s' are not together; order the panel by chromosome and position",
                     chrom[!duplicated(block)][anyDuplicated(chrom[!duplicated(block)])]))
  back <- which(diff(loci$position) < 0 & diff(block) == 0)
  if (length(back))
    stop_arg(sprintf("'position' must not decrease along the panel: locus '%s' (%s) comes after '%s' (%s), and windows of adjacent loci would skip loci; order the columns of 'geno' by position",
                     loci$locus[back[1L] + 1L], format(loci$position[back[1L] + 1L]),
                     loci$locus[back[1L]], format(loci$position[back[1L]])))
  list(geno = geno, loci = loci, block = block)
}

locus_labels <- function(geno, L) {
  cn <- colnames(geno)[2L * seq_len(L) - 1L]
  if (is.null(cn)) paste0("L", seq_len(L)) else sub("[._]?([12]|[aAbB])$", "", cn)
}

# The allele columns of loci idx, rows the persons.
panel_columns <- function(panel, idx) {
  if (inherits(panel$geno, "hap_genotypes")) return(genotype_columns(panel$geno, idx))
  panel$geno[, as.vector(rbind(2L * idx - 1L, 2L * idx)), drop = FALSE]
}

# The person ids of the pair lists: the file's for a genotype file; for
# allele columns, one row per row of 'data', named by 'id' (or their row
# names).
scan_persons <- function(panel, data, id) {
  if (inherits(panel$geno, "hap_genotypes")) return(NULL)
  if (nrow(panel$geno) != nrow(data))
    stop_arg(sprintf("'geno' must have one row per row of 'data' (%d), not %d", nrow(data),
                     nrow(panel$geno)))
  persons <- if (is.null(id)) NULL else if (is.character(id) && length(id) == 1L) data[[id]] else id
  if (!is.null(id) && is.null(persons)) stop_arg(sprintf("'id': 'data' has no column '%s'", id))
  persons
}

# Windows as the loci they hold, within each chromosome: `window` adjacent
# loci every `step` loci, or the loci within `window` base pairs every `step`
# base pairs (empty stretches and repeats of the previous window left out).
scan_windows <- function(panel, window, step, by) {
  pos <- panel$loci$position
  per_chrom <- lapply(split(seq_along(pos), panel$block), function(loci) {
    if (by == "loci") {
      if (length(loci) < window) return(list())
      lapply(seq(1L, length(loci) - window + 1L, by = step),
             function(s) loci[s:(s + window - 1L)])
    } else {
      span <- max(pos[loci]) - pos[loci[1L]]
      if (span / step > 1e6)
        stop_arg(sprintf("'step' (%s base pairs) gives more than a million windows over the %s base pairs of a chromosome; give a larger 'step'",
                         format(step), format(span)))
      starts <- seq(pos[loci[1L]], max(pos[loci]), by = step)
      w <- lapply(starts, function(s) loci[pos[loci] >= s & pos[loci] < s + window])
      w <- w[lengths(w) > 0L]
      w[!c(FALSE, vapply(seq_along(w)[-1L], function(k) identical(w[[k]], w[[k - 1L]]), TRUE))]
    }
  })
  short <- lengths(per_chrom) == 0L
  windows <- unlist(per_chrom, recursive = FALSE, use.names = FALSE)
  if (!length(windows))
    stop_arg(sprintf("'window' (%s) exceeds the number of loci (%d%s)", format(window),
                     length(pos), if (max(panel$block) > 1L) " on the longest chromosome" else ""))
  if (any(short)) {
    chrom <- panel$loci$chrom[!duplicated(panel$block)]
    warning(sprintf("hap_scan: chromosome%s %s %s fewer loci than 'window' and no window",
                    if (sum(short) > 1L) "s" else "", paste(chrom[short], collapse = ", "),
                    if (sum(short) > 1L) "have" else "has"), call. = FALSE)
  }
  windows
}

# The arguments passed on to the fits through `...`: each named, each an
# argument of the fit, none of those the scan sets in every window.
scan_arguments <- function(args, model) {
  fit <- if (model == "survival") "hap_surv" else "hap_cif"
  if (length(args) && (is.null(names(args)) || any(!nzchar(names(args)))))
    stop_arg(sprintf("hap_scan: every argument in '...' must be named (arguments of %s())", fit))
  known <- names(formals(if (model == "survival") hap_surv else hap_cif))
  set <- c("formula", "data", "pairs", "id", "zdesign")
  per_window <- c("freq", "freqdesign", "haplotype", "coding")
  for (nm in names(args)) {
    if (nm %in% set)
      stop_arg(sprintf("hap_scan: '%s' is set by the scan in each window; give it as an argument of hap_scan() or leave it out",
                       nm))
    if (nm %in% per_window)
      stop_arg(sprintf("hap_scan: '%s' cannot be given to a scan: each window has haplotypes of its own (the frequencies are estimated in each window, every haplotype above 'min_freq' has a dose term)",
                       nm))
    if (!nm %in% known) {
      near <- known[utils::adist(nm, known) <= 2]
      stop_arg(sprintf("hap_scan: '%s' is not an argument of %s()%s", nm, fit,
                       if (length(near)) sprintf("; did you mean '%s'?", near[1L]) else ""))
    }
  }
  args
}

# The model on the persons of the scan, with an invented haplotype dose: what
# does not depend on the genotypes (the response, the covariates, the persons,
# the arguments) fails here, once, rather than in every window.  Returns the
# model without haplotype terms when the windows' score tests start from it
# (else NULL).
check_scan_model <- function(job) {
  persons <- job$persons
  if (inherits(job$panel$geno, "hap_genotypes")) persons <- job$panel$geno$persons
  if (is.null(persons)) persons <- rownames(job$panel$geno)
  if (is.null(persons)) persons <- as.character(seq_len(nrow(job$data)))
  invented <- tryCatch(one_pair_each(persons), error = function(e)
    stop_arg(sprintf("hap_scan: the persons of 'geno' (%s)", conditionMessage(e))))
  dose <- function(x, h) c(dose = sum(h == 0))
  tryCatch({
    if (scan_score_shortcut(job)) return(scan_null_model(job, invented))
    suppressWarnings(scan_fit(job, invented$pairs, dose))
    NULL
  }, error = function(e)
    stop_arg(sprintf("hap_scan: the model cannot be fitted (found before the first window): %s",
                     conditionMessage(e))))
}

# The window's fit: hap_surv() with the doses and the covariates in z(h), or
# hap_cif() with the doses as constant effects.
scan_fit <- function(job, pairs, dose) {
  if (job$model == "survival") {
    do.call(hap_surv, c(list(formula = job$formula, data = job$data, pairs = pairs, id = job$id,
                             zdesign = function(x, h) c(dose(x, h), x)),
                        utils::modifyList(list(resample = 0), job$args)))
  } else {
    cif <- utils::modifyList(list(xdesign = function(x, h) c(baseline = 1), resample = 0),
                             job$args)
    do.call(hap_cif, c(list(formula = job$formula, data = job$data, pairs = pairs, id = job$id,
                            zdesign = function(x, h) dose(x, h)), cif))
  }
}

# One window: its pairs, the fit with a dose of every common haplotype, and
# the global test; a window whose fit fails gives missing values and says why.
scan_window <- function(job, loci) {
  label <- paste(job$panel$loci$locus[loci], collapse = "+")
  notes <- character(0)
  result <- withCallingHandlers(tryCatch({
    pairs <- hap_pairs(panel_columns(job$panel, loci), id = job$persons)
    all <- hap_all(pairs, min_freq = job$min_freq)
    t <- if (!is.null(job$null)) scan_score_test(job, pairs, all) else
      hap_global_test(scan_fit(job, pairs, all), terms = attr(all, "coding"), type = job$test)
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
  unit <- if (identical(attr(x, "by"), "bp")) "base pairs" else "loci"
  cat(sprintf("Haplotype scan: %d windows of %s %s, %s model, global %s test\n", nrow(x),
              format(attr(x, "window_size")), unit, attr(x, "model"), attr(x, "test")))
  tab <- as.data.frame(unclass(x))
  tab$note <- tab$start <- tab$end <- NULL
  if (all(is.na(tab$chrom))) tab$chrom <- NULL
  print(tab, digits = digits, row.names = FALSE)
  bad <- which(nzchar(x$note))
  if (length(bad))
    cat(sprintf("Notes: %s\n", paste(sprintf("window %d: %s", x$window[bad], x$note[bad]),
                                     collapse = "\n       ")))
  invisible(x)
}
