# Haplotype-frequency estimation from the genotypes alone, on a linear design
# for the log-odds against the reference: logodds = D gamma.

# The frequency design and its starting values.  Without a design, each
# non-reference haplotype has its own log-odds, except that all haplotypes
# whose starting frequency is below `rare` share one parameter.
freq_design <- function(pairs, design = NULL, rare = 0) {
  K <- length(pairs$haplotypes) - 1L
  if (K < 1L) stop_arg("'pairs' has a single haplotype: there are no frequencies to estimate")
  rare <- check_number(rare, "rare", nonnegative = TRUE)
  nonref <- pairs$haplotypes[seq_len(K)]
  if (is.null(design)) {
    is_rare <- pairs$start_freq[nonref] < rare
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
  f <- pmax(pairs$start_freq, 1e-6)
  u <- log(f[nonref] / f[pairs$reference])
  list(D = D, start = as.double(qr.solve(D, u)))
}

# Frequencies from log-odds u against the reference (the last haplotype).
freq_from_u <- function(u) c(exp(u), 1) / (1 + sum(exp(u)))

# Delta-method variance of the frequencies from a variance V of gamma.
freq_vcov <- function(freq, D, V) {
  K <- length(freq) - 1L
  J <- (rbind(diag(K), 0) - matrix(freq[seq_len(K)], K + 1L, K, byrow = TRUE)) * freq
  JD <- J %*% D
  JD %*% V %*% t(JD)
}

#' @export
hap_freq <- function(pairs, inbreed = 0, design = NULL, rare = 0, maxiter = 50,
                     tol = 1e-6, trace = 0) {
  check_hap_pairs(pairs)
  n <- length(pairs$npairs)
  inbreed <- check_numeric_vector(inbreed, "inbreed", n, 0, 1)
  maxiter <- check_count(maxiter, "maxiter", 1L)
  tol <- check_number(tol, "tol", positive = TRUE)
  trace <- check_count(trace, "trace")
  fd <- freq_design(pairs, design, rare)
  D <- fd$D
  K <- nrow(D); q <- ncol(D); nhap <- K + 1L
  out <- call_entry("genoMLEdes",
    npersons = as.integer(n), maxiter = maxiter, trace = trace, nhap = as.integer(nhap),
    pairs = as.integer(t(pairs$pairs)), npairs = pairs$npairs, logodds = double(K),
    inbreed = inbreed, scoreout = double(q), unused = 0, infinv = double(q * q),
    robvar = double(q * q), stepsize = 1, lambda = 0, lambdanext = 0,
    freqdesign = as.double(D), gamma = fd$start, ng = as.integer(q), freq = double(nhap),
    iidgamma = double(n * q))
  gname <- colnames(D)
  gamma <- stats::setNames(out$gamma, gname)
  robvar <- matrix(out$robvar, q, q, dimnames = list(gname, gname))
  freq <- stats::setNames(out$freq, pairs$haplotypes)
  se <- stats::setNames(sqrt(pmax(diag(freq_vcov(freq, D, robvar)), 0)), pairs$haplotypes)
  iid <- matrix(out$iidgamma, n, q, dimnames = list(pairs$persons, gname))
  loglik <- call_entry("genoLogLikeCall", pairs = as.integer(t(pairs$pairs)),
                       npairs = pairs$npairs, nhap = as.integer(nhap), unused = 0L,
                       npersons = as.integer(n), freq = as.double(freq), inbreed = inbreed,
                       loglik = 0, score = double(K), personscore = double(n * K),
                       d2loglik = double(K * K))$loglik
  fit <- structure(list(freq = freq, se = se, gamma = gamma, vcov = robvar,
                        infinv = matrix(out$infinv, q, q, dimnames = list(gname, gname)),
                        iid = iid, score = stats::setNames(out$scoreout, gname),
                        loglik = loglik, design = D, inbreed = inbreed, pairs = pairs),
                   class = "hap_freq")
  warn_not_converged(fit$score, c(gamma, freq), tol, maxiter, "hap_freq",
                     "raise 'maxiter', or let rare haplotypes share a parameter ('rare')")
  fit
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
  tab <- data.frame(frequency = x$freq, std.error = x$se, check.names = FALSE)
  tab <- tab[order(-tab$frequency), , drop = FALSE]
  print(round(tab, digits))
  invisible(x)
}
