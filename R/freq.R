# Haplotype-frequency estimation from the genotypes alone, on a linear design
# for the log-odds against the reference: logodds = D gamma.

# The frequency design and its starting values.  Without a design, each
# non-reference haplotype has its own log-odds, except that all haplotypes
# whose starting frequency is below `rare` share one parameter.
freq_design <- function(pairs, design = NULL, rare = 0, start = pairs$start_freq) {
  K <- length(pairs$haplotypes) - 1L
  if (K < 1L) stop_arg("'pairs' has a single haplotype: there are no frequencies to estimate")
  rare <- check_fraction(check_number(rare, "rare", nonnegative = TRUE), "rare")
  nonref <- pairs$haplotypes[seq_len(K)]
  if (is.null(design)) {
    is_rare <- start[nonref] < rare
    common <- which(!is_rare)
    D <- matrix(0, K, length(common) + any(is_rare))
    D[cbind(common, seq_along(common))] <- 1
    if (any(is_rare)) D[is_rare, ncol(D)] <- 1
    colnames(D) <- c(nonref[common], if (any(is_rare)) "(rare)")
  } else {
    if (rare > 0) stop_arg("give either 'design' or 'rare', not both")
    D <- check_freq_design(design, K, "design")
    if (is.null(colnames(D))) colnames(D) <- paste0("gamma", seq_len(ncol(D)))
  }
  rownames(D) <- nonref
  f <- pmax(start, 1e-6)
  u <- log(f[nonref] / f[pairs$reference])
  list(D = D, start = as.double(qr.solve(D, u)))
}

# Frequencies from log-odds u against the reference (the last haplotype).
freq_from_u <- function(u) c(exp(u), 1) / (1 + sum(exp(u)))

# The Jacobian of the frequencies in gamma: d f / d gamma = J D.
freq_jacobian <- function(freq, D) {
  K <- length(freq) - 1L
  J <- (rbind(diag(K), 0) - matrix(freq[seq_len(K)], K + 1L, K, byrow = TRUE)) * freq
  if (is_identity(D)) J else J %*% D
}

is_identity <- function(D) nrow(D) == ncol(D) && all(D == diag(nrow(D)))

# Delta-method variance of the frequencies from a variance V of gamma.
freq_vcov <- function(freq, D, V) {
  JD <- freq_jacobian(freq, D)
  JD %*% V %*% t(JD)
}

#' @export
hap_freq <- function(pairs, inbreed = 0, design = NULL, rare = 0, maxiter = 50,
                     tol = 1e-6, trace = 0, n_starts = 10, em_maxiter = 5000, em_tol = 1e-8,
                     se = TRUE, memory_limit = 2e9) {
  check_hap_pairs(pairs)
  n <- length(pairs$npairs)
  inbreed <- check_inbreeding(inbreed, n)
  maxiter <- check_count(maxiter, "maxiter", 1L)
  tol <- check_number(tol, "tol", positive = TRUE)
  trace <- check_count(trace, "trace")
  em <- em_settings(n_starts, em_maxiter, em_tol)
  se <- check_flag(se, "se")
  memory_limit <- check_number(memory_limit, "memory_limit", positive = TRUE)
  withr::local_preserve_seed()
  nhap <- length(pairs$haplotypes); K <- nhap - 1L
  if (K < 1L) stop_arg("'pairs' has a single haplotype: there are no frequencies to estimate")
  groups <- person_groups(pairs, inbreed)

  # EM for the unconstrained maximum; the first start is the pair list's own.
  emfit <- run_em(groups$lists, groups$weight, groups$inbreed, nhap, em, pairs$start_freq)
  f_em <- stats::setNames(emfit$freq, pairs$haplotypes)
  fd <- freq_design(pairs, design, rare, f_em)
  D <- fd$D
  gname <- colnames(D)
  if (!se && is.null(design) && ncol(D) == K) {
    # The frequencies alone: no information matrix, no influence terms.
    at <- list(freq = emfit$freq, loglik = emfit$loglik)
    fit <- structure(list(freq = f_em, se = stats::setNames(rep(NA_real_, nhap), pairs$haplotypes),
                          gamma = stats::setNames(log(f_em[seq_len(K)] / f_em[nhap]), gname),
                          vcov = NULL, infinv = NULL, iid = NULL, score = NULL,
                          loglik = emfit$loglik, design = D, inbreed = inbreed, pairs = pairs,
                          em = emfit[c("loglik", "iterations", "converged", "starts_loglik",
                                       "starts_at_best")]),
                     class = "hap_freq")
    if (!emfit$converged)
      warning(sprintf("hap_freq: the EM did not converge in %d iterations; raise 'em_maxiter'",
                      em$maxiter), call. = FALSE)
    return(fit)
  }
  freq_guard(n, nhap, ncol(D), memory_limit)
  at <- if (is.null(design) && ncol(D) == K)
          newton_polish(groups, nhap, D, emfit$freq, steps = 3L, trace = trace)
        else newton_polish(groups, nhap, D, freq_from_u(as.double(D %*% fd$start)),
                           steps = maxiter, trace = trace)
  freq <- stats::setNames(at$freq, pairs$haplotypes)
  gamma <- stats::setNames(as.double(at$gamma), gname)
  var <- gamma_variance(at, D, freq, groups$group)
  # Beyond the local information: starts that reach the same maximum at
  # different frequencies, and standard errors of exactly zero (persons whose
  # score contributions do not vary), mark frequencies the data do not pin down.
  unpinned <- ((is.null(design) && ncol(D) == K) & emfit$spread > 1e-3) |
    (var$se < 1e-12 & !is.na(var$se))
  if (any(unpinned)) {
    var$se[unpinned] <- NA_real_
    var$unidentified <- union(var$unidentified, pairs$haplotypes[unpinned])
  }
  dimnames(var$V) <- dimnames(var$robvar) <- list(gname, gname)
  dimnames(var$iid) <- list(pairs$persons, gname)
  fit <- structure(list(freq = freq, se = stats::setNames(var$se, pairs$haplotypes),
                        gamma = gamma, vcov = var$robvar, infinv = var$V, iid = var$iid,
                        score = stats::setNames(as.double(crossprod(D, at$score)), gname),
                        loglik = at$loglik, design = D, inbreed = inbreed, pairs = pairs,
                        em = emfit[c("loglik", "iterations", "converged", "starts_loglik",
                                     "starts_at_best")]),
                   class = "hap_freq")
  if (length(var$unidentified))
    warning(sprintf("hap_freq: the genotypes do not identify the frequencies of %s (the information is singular or badly conditioned, e.g. pairs X-Y and Z-W that no person tells apart); their standard errors are NA. Pool rare haplotypes ('rare'), give a 'design', or add genotypes that tell them apart",
                    paste0("'", var$unidentified, "'", collapse = ", ")), call. = FALSE)
  warn_not_converged(fit$score, c(gamma, freq), tol, maxiter, "hap_freq",
                     "raise 'maxiter', or let rare haplotypes share a parameter ('rare')")
  fit
}

# Persons with the same list and inbreeding coefficient are counted once.
person_groups <- function(pairs, inbreed) {
  pattern <- pairs$pattern
  if (is.null(pattern) || length(pattern) != length(pairs$npairs)) {
    owner <- rep.int(seq_along(pairs$npairs), pairs$npairs)
    key <- vapply(split(paste(pairs$pairs[, 1L], pairs$pairs[, 2L]), owner),
                  paste, "", collapse = ",")
    pattern <- match(key, unique(key))
  }
  key <- if (all(inbreed == inbreed[1L])) pattern else paste(pattern, inbreed)
  group <- match(key, unique(key))
  first <- which(!duplicated(group))
  start <- cumsum(pairs$npairs) - pairs$npairs
  rows <- sequence(pairs$npairs[first], from = start[first] + 1L)
  list(group = group, weight = tabulate(group, nbins = length(first)),
       inbreed = inbreed[first],
       lists = list(a = pairs$pairs[rows, 1L] + 1L, b = pairs$pairs[rows, 2L] + 1L,
                    np = pairs$npairs[first]))
}

# Log-likelihood, score, information and outer product of the person scores
# in the log-odds, at freq.
information_at <- function(groups, nhap, freq) {
  K <- nhap - 1L
  m <- length(groups$weight)
  out <- call_entry("genoInfoHp",
    pairs = as.integer(rbind(groups$lists$a, groups$lists$b) - 1L),
    npairs = as.integer(groups$lists$np), nhap = as.integer(nhap), npersons = as.integer(m),
    weight = as.double(groups$weight), inbreed = as.double(groups$inbreed),
    freq = as.double(freq), wantscores = 1L, loglik = 0, score = double(K),
    info = double(K * K), opg = double(K * K), personscore = double(m * K))
  list(freq = as.double(freq), loglik = out$loglik, score = out$score,
       info = matrix(out$info, K), opg = matrix(out$opg, K),
       scores = matrix(out$personscore, m, K))
}

# Newton-Raphson steps in gamma (log-odds D gamma), kept while they raise the
# log-likelihood.  From the EM maximum they reach it to machine precision
# where the EM approaches it slowly (ambiguous pairs); on a restricted design
# they find its maximum from the EM's projection.
newton_polish <- function(groups, nhap, D, freq, steps, trace = 0L) {
  K <- nhap - 1L
  # A frequency of exactly 0 (the EM's boundary) as a log-odds far below any other.
  freq <- pmax(freq, 1e-300)
  identity <- is_identity(D)
  u <- log(freq[seq_len(K)] / freq[nhap])
  gamma <- if (identity) u else as.double(qr.solve(D, u))
  logodds <- function(g) if (identity) g else as.double(D %*% g)
  at <- information_at(groups, nhap, freq_from_u(logodds(gamma)))
  for (s in seq_len(steps)) {
    U <- if (identity) at$score else crossprod(D, at$score)
    if (trace > 0L) message(sprintf("hap_freq: step %d, log-likelihood %.6f, absolute score sum %.3g",
                                    s, at$loglik, sum(abs(U))))
    if (sum(abs(U)) < 1e-10) break
    info <- if (identity) at$info else crossprod(D, at$info %*% D)
    step <- tryCatch(solve(info, U), error = function(e) NULL)
    if (is.null(step) || any(!is.finite(step))) break
    trial <- information_at(groups, nhap, freq_from_u(logodds(gamma + as.double(step))))
    if (!is.finite(trial$loglik) || trial$loglik < at$loglik - 1e-10) break
    gamma <- gamma + as.double(step)
    at <- trial
  }
  at$gamma <- gamma
  at
}

# Variance of gamma from the information D' I D: its inverse V (on the
# identified directions), the robust variance V (D' B D) V, the person
# influence terms s_i D V, and the frequencies' standard errors.  Directions
# of (near) zero information are not identified: the parameters and
# frequencies they move get NA, never 0.
gamma_variance <- function(at, D, freq, group) {
  identity <- is_identity(D)
  I <- if (identity) at$info else crossprod(D, at$info %*% D)
  B <- if (identity) at$opg else crossprod(D, at$opg %*% D)
  e <- eigen((I + t(I)) / 2, symmetric = TRUE)
  ok <- e$values > max(e$values[1L], 0) * 1e-10 & e$values > 0
  V <- e$vectors[, ok, drop = FALSE] %*% (t(e$vectors[, ok, drop = FALSE]) / e$values[ok])
  robvar <- V %*% B %*% V
  iid <- ((if (identity) at$scores else at$scores %*% D) %*% V)[group, , drop = FALSE]
  JD <- freq_jacobian(freq, D)
  se <- sqrt(pmax(rowSums((JD %*% robvar) * JD), 0))
  unidentified <- character(0)
  if (any(!ok)) {
    N <- e$vectors[, !ok, drop = FALSE]
    moved <- abs(JD %*% N) > 1e-6 * pmax(sqrt(rowSums(JD^2)), 1e-300)
    bad <- apply(moved, 1L, any)
    se[bad] <- NA_real_
    badpar <- apply(abs(N) > 1e-4, 1L, any)
    V[badpar, ] <- V[, badpar] <- NA_real_
    robvar[badpar, ] <- robvar[, badpar] <- NA_real_
    unidentified <- names(freq)[bad]
  }
  list(V = V, robvar = robvar, iid = iid, se = se, unidentified = unidentified)
}

# The information is nhap x nhap, the influence terms persons x parameters,
# and the variance needs a decomposition of the q x q information of gamma.
freq_guard <- function(n, nhap, q, limit) {
  bytes <- 8 * (4 * as.double(nhap)^2 + 2 * as.double(n) * nhap + as.double(n) * q)
  advice <- "pool rare haplotypes ('rare', e.g. rare = 0.001), prune the pair lists (hap_pairs(min_freq =, min_posterior =)), or ask for the frequencies alone (se = FALSE)"
  if (bytes > limit)
    stop_arg(sprintf("hap_freq: %d haplotypes and %d persons need about %.3g GB for the information and the influence terms, above memory_limit (%.3g GB); %s",
                     nhap, n, bytes / 1e9, limit / 1e9, advice))
  if (q > 2000L)
    stop_arg(sprintf("hap_freq: standard errors of %d log-odds parameters need the decomposition of a %d x %d information matrix; %s",
                     q, q, q, advice))
}

# The warning of a fit that did not converge: the score sum at the last
# iteration is still large, or an estimate is not finite.
warn_not_converged <- function(score, estimates, tol, maxiter, what, advice) {
  bad <- !all(is.finite(estimates)) || !all(is.finite(score)) || sum(abs(score)) > tol
  if (bad)
    warning(sprintf("%s did not converge in %d iterations (absolute score sum %.3g%s); %s",
                    what, maxiter, sum(abs(score)),
                    if (all(is.finite(estimates))) "" else ", non-finite estimates", advice),
            call. = FALSE)
  !bad
}

#' @export
print.hap_freq <- function(x, digits = 4, ...) {
  n <- length(x$pairs$npairs)
  cat(sprintf("Haplotype frequencies from %d persons, reference '%s'; log-likelihood %.3f\n",
              n, x$pairs$reference, x$loglik))
  cat(sprintf("%d log-odds parameters; absolute score sum %.2e\n", length(x$gamma),
              sum(abs(x$score))))
  if (!is.null(x$em))
    cat(sprintf("EM: %d of %d starts reached the best log-likelihood (%d iterations%s)\n",
                x$em$starts_at_best, length(x$em$starts_loglik), x$em$iterations,
                if (x$em$converged) "" else ", not converged"))
  if (!is.null(x$pairs$dropped_mass) && sum(x$pairs$dropped_mass) > 0)
    cat(sprintf("Pair lists leave out a probability of %.3g in total (at most %.3g for one person)\n",
                sum(x$pairs$dropped_mass), max(x$pairs$dropped_mass)))
  tab <- data.frame(frequency = x$freq, std.error = x$se, check.names = FALSE)
  tab <- tab[order(-tab$frequency), , drop = FALSE]
  print(round(tab, digits))
  invisible(x)
}
