# Cases whose outputs were stored (fixtures/ref-record-tables.rds, written by
# data-raw/make-reference-record-tables.R) before the record-table engine's
# sums over persons with one row were extended to persons whose rows are all
# equal and to the variance stage: designs handed over as tables, persons
# with one pair, with a heterozygous pair listed in both orders, and with 2
# to 4 pairs, 1 to 3 records each with delayed entry; resampling with a fixed
# seed.

# Design tables of every (record, row) in the entry's order: rows are pairs,
# or (donor, patient) combinations with the donor outermost.
record_design_tables <- function(X, id, pairs, npairs, xf, zf, matched = FALSE) {
  first <- cumsum(npairs) - npairs
  rows <- lapply(seq_len(nrow(X)), function(k) {
    p <- id[k] + 1; m <- npairs[p]
    h <- matrix(pairs[2 * first[p] + seq_len(2 * m)], ncol = 2, byrow = TRUE)
    if (!matched) return(lapply(seq_len(m), function(r) list(xf(X[k, ], h[r, ]), zf(X[k, ], h[r, ]))))
    g <- expand.grid(hp = seq_len(m), hd = seq_len(m))
    lapply(seq_len(nrow(g)), function(r) list(xf(X[k, ], h[g$hd[r], ], h[g$hp[r], ]),
                                              zf(X[k, ], h[g$hd[r], ], h[g$hp[r], ])))
  })
  rows <- unlist(rows, recursive = FALSE)
  table_of <- function(j) as.call(list(as.name(".quorvane_table"),
                                       1.0 * do.call(rbind, lapply(rows, `[[`, j))))
  list(x = table_of(1), z = table_of(2))
}

# Persons of three kinds (one pair; (a, b) and (b, a); 2 to 4 pairs of 4
# haplotypes), 1 to 3 records each, delayed entry, a covariate that changes
# from record to record; event times rounded to `digits` (ties when small).
record_table_mixture <- function(n, seed, digits = 6) {
  set.seed(seed)
  kind <- sample(1:3, n, replace = TRUE, prob = c(0.4, 0.3, 0.3))
  lists <- lapply(kind, function(k) {
    if (k == 1) return(sample(0:3, 2, TRUE))
    if (k == 2) { h <- sample(0:3, 2); return(c(h, rev(h))) }
    as.vector(t(matrix(sample(0:3, 2 * sample(2:4, 1), TRUE), ncol = 2)))
  })
  npairs <- lengths(lists) / 2
  recs <- lapply(seq_len(n) - 1L, function(i) {
    k <- sample(1:3, 1)
    cuts <- sort(runif(k + 1, 0, 3))
    cuts[1] <- cuts[1] / 3
    data.frame(id = i, entry = cuts[-(k + 1)], exit = round(cuts[-1], digits),
               status = c(rep(0L, k - 1), rbinom(1, 1, 0.7)), tv = rbinom(k, 1, 0.5))
  })
  rec <- do.call(rbind, recs)
  rec <- rec[rec$entry < rec$exit, ]
  list(rec = rec, pairs = unlist(lists), npairs = npairs, n = n,
       times = c(0, sort(unique(rec$exit[rec$status == 1]))))
}

reference_table_call <- function(name = "haplosurvdes", px = 1, pz = 2, n = 100, seed = 21,
                                 digits = 6, ties = 0L, per_person = TRUE, ...) {
  d <- record_table_mixture(n, seed, digits)
  matched <- name == "haplosurvmatch"
  xf <- if (matched) function(x, hd, hp) c(1, sum(hd == 0))[seq_len(px)]
        else function(x, h) c(1, sum(h == 0))[seq_len(px)]
  zf <- if (matched) function(z, hd, hp) c(sum(hp == 1) + 0.5 * sum(hd == 1), z[1])[seq_len(pz)]
        else function(z, h) c(sum(h == 1), z[1])[seq_len(pz)]
  X <- as.matrix(d$rec[, "tv", drop = FALSE])
  tab <- record_design_tables(X, d$rec$id, d$pairs, d$npairs, xf, zf, matched)
  set.seed(seed)
  utils::capture.output(r <- surv_call(d$times, X, X, d$rec$entry, d$rec$exit, d$rec$id,
    d$rec$status, d$pairs, d$npairs, nhap = 4, px = px, pz = pz, xdesign = tab$x,
    zdesign = tab$z, env = new.env(), freq = c(0.4, 0.3, 0.2, 0.1), maxiter = 8L,
    resample = 1L, nsim = 21L, residflag = as.integer(per_person),
    iidflag = as.integer(per_person), name = name, ties = ties, ...))
  r[!vapply(r, function(v) is.language(v) || is.environment(v), NA)]
}

# per_person = FALSE: the same fits without the per-person outputs (`resid`,
# `iidest`, `iidbeta`), whose other outputs are those stored.
reference_record_table_cases <- function(per_person = TRUE) {
  case <- function(...) reference_table_call(..., per_person = per_person)
  list(
    px1_freq_estimated = case(freqfixed = 0L),
    # the score process vanishes up to rounding at the last three steps (two
    # persons at risk fit dA exactly): trimmed, since standardised rounding
    # is noise
    px2_freq_fixed_trim = case(px = 2, seed = 22, trim = 3L),
    px2_pz1_beta_fixed = case(px = 2, pz = 1, seed = 23, betafixed = 1L, freqfixed = 0L,
                              betastart = 0.3),
    genoonly_ties = case(seed = 24, digits = 1, ties = 1L, freqfixed = 0L, genoonly = 1L),
    matched_freq_estimated = case("haplosurvmatch", n = 60, seed = 25, freqfixed = 0L)
  )
}
