# The sums over persons that pointwise bands of predicted curves need, at
# every fit time s: G(s) = sum_i psi_i(s) psi_i(s)' (px x px), H(s) = sum_i
# psi_i(s) eps_i' (px x pz) and B = sum_i eps_i eps_i' (pz x pz), psi_i the
# influence terms of A and eps_i those of beta.  A fit keeps them in $bands,
# formed by the engine, so that predictions need neither the n x T influence
# array nor a refit; a fit made with iid = TRUE has them from its $iid.

# The engine's iid switch: 1 keeps the per-person terms (iid = TRUE), 2 the
# band sums (both engines form them in their variance stage, the record-table
# engine from the same risk-set sums as its variances).
band_flag <- function(iid) if (iid) 1L else 2L

# From the engine's `bandsums` (per fit time: G, then H, column-major) and
# the robust variance of theta, whose beta block is B.
engine_band_sums <- function(v, nT, px, pz, robvar) {
  blocks <- matrix(v, px * px + px * pz, nT)
  G <- array(t(blocks[seq_len(px * px), , drop = FALSE]), c(nT, px, px))
  H <- array(t(blocks[px * px + seq_len(px * pz), , drop = FALSE]), c(nT, px, pz))
  list(G = G, H = H, B = unname(robvar[seq_len(pz), seq_len(pz), drop = FALSE]))
}

# From the per-person influence terms ($iid: cumulative, fit times x px x
# persons; beta, persons x pz).
band_sums <- function(iid) {
  dims <- dim(iid$cumulative)
  nT <- dims[1L]; px <- dims[2L]; n <- dims[3L]
  psi <- lapply(seq_len(px), function(k) matrix(iid$cumulative[, k, ], nT, n))
  G <- array(0, c(nT, px, px))
  for (k in seq_len(px)) for (l in seq_len(px)) G[, k, l] <- rowSums(psi[[k]] * psi[[l]])
  H <- array(0, c(nT, px, ncol(iid$beta)))
  for (k in seq_len(px)) H[, k, ] <- psi[[k]] %*% iid$beta
  list(G = G, H = H, B = unname(crossprod(iid$beta)))
}

# The band sums of a survival fit: kept by the fit, else from its influence
# terms (its own, or those of the same fit made again with iid = TRUE, for a
# fit saved before fits kept the sums).
surv_band_sums <- function(object) {
  if (!is.null(object$bands)) return(object$bands)
  band_sums(surv_influence(object))
}
