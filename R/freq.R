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
  list(D = D, start = least_squares_gamma(D, u))
}

# The gamma whose log-odds D gamma come closest to u.  A design of groups
# (design_columns) has it in closed form, the mean of u over each group,
# without the decomposition of a K x ncol(D) matrix that thousands of
# haplotypes would make take minutes.
least_squares_gamma <- function(D, u) {
  column <- design_columns(D)
  if (!is.null(column)) {
    member <- column[seq_along(u)]
    in_group <- member >= 0L
    if (all(tabulate(member[in_group] + 1L, nbins = ncol(D)) > 0L))
      return(as.double(rowsum(u[in_group], member[in_group], reorder = TRUE)[, 1L] /
                       tabulate(member[in_group] + 1L, nbins = ncol(D))))
  }
  as.double(qr.solve(D, u))
}

# Frequencies from log-odds u against the reference (the last haplotype).
freq_from_u <- function(u) c(exp(u), 1) / (1 + sum(exp(u)))

# The Jacobian of the frequencies in gamma: d f / d gamma = J D.
# With D_a the row of haplotype a (the reference's zero), d f_a / d gamma =
# f_a (D_a - sum_b f_b D_b); formed without the nhap x nhap Jacobian.
freq_jacobian <- function(freq, D) {
  K <- length(freq) - 1L
  phi <- colSums(freq[seq_len(K)] * D)
  (rbind(D, 0) - matrix(phi, K + 1L, ncol(D), byrow = TRUE)) * freq
}

# Delta-method variance of the frequencies from a variance V of gamma.
freq_vcov <- function(freq, D, V) {
  JD <- freq_jacobian(freq, D)
  JD %*% V %*% t(JD)
}

# Its diagonal alone, without the two products of order (haplotypes)^3: row h
# of the Jacobian is f_h (e_h - phi)' with e_h row h of rbind(D, 0), so the
# variance of f_h is f_h^2 (e_h' V e_h - e_h' V phi - e_h' V' phi + phi' V phi);
# for a design of groups e_h picks one entry.
freq_variances <- function(freq, D, V) {
  K <- length(freq) - 1L
  phi <- colSums(freq[seq_len(K)] * D)
  Vphi <- drop(V %*% phi)
  Vtphi <- drop(crossprod(V, phi))
  column <- design_columns(D)
  if (!is.null(column)) {
    # e_h picks parameter column[h] (none for a fixed log-odds)
    picked <- column[seq_len(K)] + 1L
    picked[picked == 0L] <- NA
    own <- diag(V)[picked]
    cross <- (Vphi + Vtphi)[picked]
    own[is.na(picked)] <- cross[is.na(picked)] <- 0
  } else {
    own <- rowSums((D %*% V) * D)
    cross <- drop(D %*% (Vphi + Vtphi))
  }
  freq^2 * (c(own - cross, 0) + sum(phi * Vphi))
}

#' @export
hap_freq <- function(pairs, inbreed = 0, design = NULL, rare = 0, maxiter = 50,
                     tol = 1e-6, trace = 0, n_starts = 10, em_maxiter = 5000, em_tol = 1e-8,
                     se = TRUE, memory_limit = 2e9,
                     se_rare = 0.25 / length(pairs$npairs)) {
  se_rare_given <- !missing(se_rare)
  if (inherits(pairs, "hap_genotypes")) pairs <- hap_pairs(pairs)
  check_hap_pairs(pairs)
  n <- length(pairs$npairs)
  inbreed <- check_inbreeding(inbreed, n)
  maxiter <- check_count(maxiter, "maxiter", 1L)
  tol <- check_number(tol, "tol", positive = TRUE)
  trace <- check_count(trace, "trace")
  em <- em_settings(n_starts, em_maxiter, em_tol)
  se <- check_flag(se, "se")
  memory_limit <- check_number(memory_limit, "memory_limit", positive = TRUE)
  se_rare <- check_fraction(check_number(se_rare, "se_rare", nonnegative = TRUE), "se_rare")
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
    if (se_rare_given)
      warning("hap_freq: 'se_rare' is not used with se = FALSE: there are no standard errors to pool rare haplotypes for",
              call. = FALSE)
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
  unrestricted <- is.null(design) && ncol(D) == K
  if (se_rare_given && !unrestricted) warn_unused_se_rare(design)
  # Without a design, the haplotypes expected fewer than se_rare * 2n times
  # keep their EM frequencies but share one parameter for the standard errors
  # (their total against the reference; their shares of it held fixed): the
  # information of such haplotypes says nothing useful and would be
  # thousands of dimensions wide.
  sub <- if (unrestricted) variance_submodel(f_em, se_rare)
         else list(D = D, offset = numeric(K), gamma = fd$start, pooled = character(0))
  D <- sub$D
  gname <- colnames(D)
  column <- design_columns(D)
  freq_guard(n, nhap, ncol(D), memory_limit, grouped = !is.null(column))
  steps <- if (unrestricted) 3L else maxiter
  at <- newton_polish(groups, nhap, D, column, sub$offset, sub$gamma, steps, trace = trace)
  freq <- stats::setNames(at$freq, pairs$haplotypes)
  gamma <- stats::setNames(as.double(at$gamma), gname)
  var <- gamma_variance(at, D, freq, groups$group)
  # The pooled haplotypes have no standard errors of their own to report.
  var$unidentified <- setdiff(var$unidentified, sub$pooled)
  # Beyond the local information: starts that reach the same maximum at
  # different frequencies, and standard errors of exactly zero (persons whose
  # score contributions do not vary), mark frequencies the data do not pin down.
  unpinned <- (unrestricted & emfit$spread > 1e-3) |
    (var$se < 1e-12 & !is.na(var$se))
  if (any(unpinned)) {
    var$se[unpinned] <- NA_real_
    var$unidentified <- union(var$unidentified, pairs$haplotypes[unpinned])
  }
  var$se[pairs$haplotypes %in% sub$pooled] <- NA_real_
  pooled <- NULL
  if (length(sub$pooled)) {
    grad <- colSums(freq_jacobian(freq, D)[pairs$haplotypes %in% sub$pooled, , drop = FALSE])
    pooled <- list(haplotypes = sub$pooled, threshold = se_rare,
                   freq = sum(freq[sub$pooled]),
                   se = sqrt(max(0, sum(grad * (var$robvar %*% grad)))))
  }
  dimnames(var$V) <- dimnames(var$robvar) <- list(gname, gname)
  dimnames(var$iid) <- list(pairs$persons, gname)
  fit <- structure(list(freq = freq, se = stats::setNames(var$se, pairs$haplotypes),
                        gamma = gamma, vcov = var$robvar, infinv = var$V, iid = var$iid,
                        score = stats::setNames(as.double(at$score), gname),
                        loglik = at$loglik, design = D, inbreed = inbreed, pairs = pairs,
                        se_pooled = pooled,
                        em = emfit[c("loglik", "iterations", "converged", "starts_loglik",
                                     "starts_at_best")]),
                   class = "hap_freq")
  if (length(var$unidentified))
    warning(sprintf("hap_freq: the genotypes do not identify the frequencies of %s (the information is singular or badly conditioned, e.g. pairs X-Y and Z-W that no person tells apart); their standard errors are NA. Pool rare haplotypes ('rare'), give a 'design', or add genotypes that tell them apart",
                    paste0("'", var$unidentified, "'", collapse = ", ")), call. = FALSE)
  # Along directions the genotypes do not identify the log-likelihood is flat:
  # the score there says nothing about convergence.
  # Without a design the EM's maximum is polished by a few Newton steps, which
  # 'maxiter' does not set.
  warn_not_converged(var$identified_score, c(gamma, freq), tol, steps, "hap_freq",
                     paste(if (unrestricted) "raise 'em_maxiter' or lower 'em_tol' (the EM's maximum is polished by three Newton steps)"
                           else "raise 'maxiter'", "or let rare haplotypes share a parameter ('rare')",
                           sep = ", "))
  fit
}

# se_rare shapes the standard errors of the fit without a design or pooled
# parameters; with either, the design's own parameters give them.
warn_unused_se_rare <- function(design)
  warning(sprintf("hap_freq: 'se_rare' is not used with %s: the standard errors come from the parameters of %s; drop 'se_rare', or drop %s to pool rare haplotypes for the standard errors alone",
                  if (is.null(design)) "'rare'" else "'design'",
                  if (is.null(design)) "the pooled design" else "that design",
                  if (is.null(design)) "'rare'" else "'design'"),
          call. = FALSE)

# The model of the standard errors without a design: the haplotypes below
# se_rare (by EM frequency) move together, t_k = log(f_k / F) + gamma_rare with
# F their total and gamma_rare = log(F / f_ref); every other haplotype has its
# own log-odds.  At the EM frequencies it is the EM fit itself.
variance_submodel <- function(freq, se_rare) {
  K <- length(freq) - 1L
  f <- pmax(freq, 1e-300)
  u <- log(f[seq_len(K)] / f[K + 1L])
  pooled <- which(freq[seq_len(K)] < se_rare)
  if (length(pooled) < 2L) pooled <- integer(0)
  common <- setdiff(seq_len(K), pooled)
  D <- matrix(0, K, length(common) + (length(pooled) > 0))
  D[cbind(common, seq_along(common))] <- 1
  offset <- numeric(K)
  gamma <- u[common]
  if (length(pooled)) {
    D[pooled, ncol(D)] <- 1
    total <- sum(f[pooled])
    offset[pooled] <- log(f[pooled] / total)
    gamma <- c(gamma, log(total / f[K + 1L]))
  }
  colnames(D) <- c(names(freq)[common], if (length(pooled)) "(rare)")
  rownames(D) <- names(freq)[seq_len(K)]
  list(D = D, offset = offset, gamma = gamma, pooled = names(freq)[pooled])
}

# For a design whose rows hold at most one non-zero, a 1, the column of each
# haplotype (0-based; -1 for a fixed log-odds, as the reference's); else NULL.
design_columns <- function(D) {
  nz <- D != 0
  per_row <- rowSums(nz)
  if (any(per_row > 1L) || any(D[nz] != 1)) return(NULL)
  column <- rep(-1L, nrow(D))
  hit <- which(nz, arr.ind = TRUE)
  column[hit[, 1L]] <- hit[, 2L] - 1L
  c(column, -1L)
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

# Log-likelihood, and in the parameters gamma of the log-odds offset + D gamma
# the score, information, outer product of the person scores and, with
# `scores`, the person scores, at freq.  A design of groups (column, see
# design_columns) goes through the grouped information, of size q x q; any
# other through the full nhap x nhap one, projected on D.
information_at <- function(groups, nhap, freq, D, column, scores = TRUE) {
  K <- nhap - 1L
  m <- length(groups$weight)
  q <- ncol(D)
  lists <- list(pairs = as.integer(rbind(groups$lists$a, groups$lists$b) - 1L),
                npairs = as.integer(groups$lists$np), nhap = as.integer(nhap),
                npersons = as.integer(m), weight = as.double(groups$weight),
                inbreed = as.double(groups$inbreed), freq = as.double(freq))
  if (!is.null(column)) {
    out <- do.call(call_entry, c(list("genoInfoGrouped"), lists,
      list(column = as.integer(column), ncolumns = as.integer(q), wantscores = as.integer(scores),
           loglik = 0, score = double(q), info = matrix(0, q, q), opg = matrix(0, q, q),
           personscore = if (scores) matrix(0, m, q) else 0)))
    return(list(freq = as.double(freq), loglik = out$loglik, score = out$score,
                info = out$info, opg = out$opg, scores = if (scores) out$personscore))
  }
  out <- do.call(call_entry, c(list("genoInfoHp"), lists,
    list(wantscores = as.integer(scores), loglik = 0, score = double(K), info = double(K * K),
         opg = double(K * K), personscore = double(if (scores) m * K else 1L))))
  list(freq = as.double(freq), loglik = out$loglik,
       score = as.double(crossprod(D, out$score)),
       info = crossprod(D, matrix(out$info, K) %*% D),
       opg = crossprod(D, matrix(out$opg, K) %*% D),
       scores = if (scores) matrix(out$personscore, m, K) %*% D)
}

# The inverse of the information `at$info` when it is positive definite and
# so well conditioned that every direction counts as identified (below); with
# `group` (each person's row of at$scores) also the robust variance V B V and
# the persons' influence terms s_i V.  NULL for any other information, which
# the eigen-decomposition then splits.  The bound certifies every eigenvalue
# above 1e-8 of the largest, a hundredfold inside the decomposition's cut.
certified_inverse <- function(at, group = NULL) {
  q <- ncol(at$info)
  want <- !is.null(group)
  m <- if (want) nrow(at$scores) else 0L
  out <- call_entry("genoInfoInverse", q = q, info = at$info, tolerance = 1e-8,
                    wantvariance = as.integer(want), opg = if (want) at$opg else 0, ngroups = m,
                    scores = if (want) at$scores else 0, status = 0L, infinv = matrix(0, q, q),
                    robvar = if (want) matrix(0, q, q) else 0,
                    iid = if (want) matrix(0, m, q) else 0)
  if (out$status != 0L) return(NULL)
  # built where it is returned: a list or matrix also bound to a name here
  # would keep a second reference, and naming the influence terms (the
  # largest matrix of the fit) would copy them
  list(V = out$infinv, robvar = if (want) out$robvar,
       iid = if (want) out$iid[group, , drop = FALSE])
}

# The information's eigen-decomposition split into the directions the data
# identify (eigenvalues above 1e-10 of the largest) and the rest.
identified_directions <- function(info) {
  e <- eigen((info + t(info)) / 2, symmetric = TRUE)
  ok <- e$values > max(e$values[1L], 0) * 1e-10 & e$values > 0
  list(vectors = e$vectors, values = e$values, ok = ok)
}

# Newton-Raphson steps in gamma, on the identified directions, kept while
# they raise the log-likelihood.  From the EM maximum they reach it to
# machine precision where the EM approaches it slowly (ambiguous pairs); on a
# restricted design they find its maximum from the EM's projection.  The
# person scores are formed at the point reached only.
newton_polish <- function(groups, nhap, D, column, offset, gamma, steps, trace = 0L) {
  logodds <- function(g) offset + as.double(D %*% g)
  information <- function(g, scores = FALSE)
    information_at(groups, nhap, freq_from_u(logodds(g)), D, column, scores)
  at <- information(gamma)
  for (s in seq_len(steps)) {
    U <- at$score
    if (trace > 0L) message(sprintf("hap_freq: step %d, log-likelihood %.6f, absolute score sum %.3g",
                                    s, at$loglik, sum(abs(U))))
    if (sum(abs(U)) < 1e-10) break
    inverse <- certified_inverse(at)
    if (!is.null(inverse)) {
      step <- as.double(inverse$V %*% U)
    } else {
      e <- identified_directions(at$info)
      if (!any(e$ok)) break
      E <- e$vectors[, e$ok, drop = FALSE]
      step <- as.double(E %*% (crossprod(E, U) / e$values[e$ok]))
    }
    if (any(!is.finite(step))) break
    trial <- information(gamma + step)
    if (!is.finite(trial$loglik) || !step_kept(trial, at)) break
    gamma <- gamma + step
    at <- trial
  }
  at <- information(gamma, scores = TRUE)
  at$gamma <- gamma
  at
}

# A step is kept when it raises the log-likelihood, or when it leaves it
# within the rounding of a sum over persons and lowers the score: at the
# maximum a Newton step changes the log-likelihood by less than that rounding,
# and judged by the log-likelihood alone the last step there would be refused
# at random, the fit reported as not converged.
step_kept <- function(trial, at) {
  rounding <- 1e-12 * max(1, abs(at$loglik))
  trial$loglik >= at$loglik - 1e-10 ||
    (trial$loglik >= at$loglik - rounding && sum(abs(trial$score)) < sum(abs(at$score)))
}

# Variance of gamma from the information I: its inverse V (on the identified
# directions), the robust variance V B V with B the outer product of the
# person scores, the person influence terms s_i V, and the frequencies'
# standard errors.  Directions of (near) zero information are not
# identified: the parameters and frequencies they move get NA, never 0.
gamma_variance <- function(at, D, freq, group) {
  inverse <- certified_inverse(at, group)
  if (!is.null(inverse)) {
    # extended in place, for the same reason
    inverse$se <- sqrt(pmax(freq_variances(freq, D, inverse$robvar), 0))
    inverse$unidentified <- character(0)
    inverse$identified_score <- as.double(at$score)
    return(inverse)
  }
  e <- identified_directions(at$info)
  ok <- e$ok
  E <- e$vectors[, ok, drop = FALSE]
  V <- E %*% (t(E) / e$values[ok])
  robvar <- V %*% at$opg %*% V
  iid <- (at$scores %*% V)[group, , drop = FALSE]
  se <- sqrt(pmax(freq_variances(freq, D, robvar), 0))
  unidentified <- character(0)
  if (any(!ok)) {
    JD <- freq_jacobian(freq, D)
    N <- e$vectors[, !ok, drop = FALSE]
    moved <- abs(JD %*% N) > 1e-6 * pmax(sqrt(rowSums(JD^2)), 1e-300)
    bad <- apply(moved, 1L, any)
    se[bad] <- NA_real_
    badpar <- apply(abs(N) > 1e-4, 1L, any)
    V[badpar, ] <- V[, badpar] <- NA_real_
    robvar[badpar, ] <- robvar[, badpar] <- NA_real_
    unidentified <- names(freq)[bad]
  }
  list(V = V, robvar = robvar, iid = iid, se = se, unidentified = unidentified,
       identified_score = as.double(E %*% crossprod(E, at$score)))
}

# The information is nhap x nhap, the influence terms persons x parameters,
# and the variance needs a decomposition of the q x q information of gamma.
freq_guard <- function(n, nhap, q, limit, grouped) {
  width <- if (grouped) as.double(q) else as.double(nhap)
  bytes <- 8 * (4 * width^2 + 2 * as.double(n) * width + as.double(n) * q)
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
  if (!is.null(x$se_pooled))
    cat(sprintf("%d haplotypes below %.3g (se_rare) share one parameter for the standard errors: total frequency %.4g (std. error %.2g); their own standard errors are NA\n",
                length(x$se_pooled$haplotypes), x$se_pooled$threshold, x$se_pooled$freq,
                x$se_pooled$se))
  tab <- data.frame(frequency = x$freq, std.error = x$se, check.names = FALSE)
  tab <- tab[order(-tab$frequency), , drop = FALSE]
  print(round(tab, digits))
  invisible(x)
}
