# Designs handed to the simple entries as tables, .quorvane_table(M), give
# the fit of the design calls; a table of the wrong size, or with a value
# that is not a finite number, is refused.

table_call <- function(M) as.call(list(as.name(".quorvane_table"), M))

# The values of the reference designs on every row of every person, in the
# entry's order: persons as handed over, each person's pairs or (donor pair,
# patient pair) combinations, donor outermost.
reference_design_rows <- function(d, matched) {
  env <- reference_simple_env()
  first <- cumsum(d$npairs) - d$npairs
  rows <- lapply(seq_along(d$npairs), function(i) {
    h <- matrix(d$pairs[2 * first[i] + seq_len(2 * d$npairs[i])], ncol = 2, byrow = TRUE)
    x <- d$z2[i, ]
    if (!matched) return(t(apply(h, 1, function(p) c(env$xdose(x, x, p), env$zall(x, x, p)))))
    g <- expand.grid(hp = seq_len(nrow(h)), hd = seq_len(nrow(h)))
    t(vapply(seq_len(nrow(g)), function(r) {
      hd <- h[g$hd[r], ]; hp <- h[g$hp[r], ]
      c(env$xdose_m(x, x, hd, hp), env$zall_m(x, x, hd, hp))
    }, double(5)))
  })
  do.call(rbind, rows)
}

for (entry in c("simplehaplosurvdes", "simplehaplosurvmatch")) {
  test_that(paste("a design table gives the fit of the design calls:", entry), {
    matched <- entry == "simplehaplosurvmatch"
    d <- reference_simple_data(if (matched) 50 else 60, seed = 9)
    rows <- reference_design_rows(d, matched)
    X <- table_call(rows[, 1:2])
    Z <- table_call(rows[, -(1:2)])
    est_freq <- list(freqfixed = 0L, freqdesign = diag(3), gamma = c(0.1, -0.2, 0),
                     maxiter = 10L)
    fit <- function(...) do.call(reference_direct_case, c(list(entry, d, ...), est_freq),
                                 quote = TRUE)
    by_calls <- fit()
    # a person with several pairs whose designs differ is in the data
    expect_gt(nrow(unique(rows)), length(d$npairs))
    for (got in list(fit(xdesign = X, zdesign = Z), fit(xdesign = X), fit(zdesign = Z)))
      for (out in names(by_calls))
        expect_equal(got[[out]], by_calls[[out]], tolerance = 1e-10, label = out)
    expect_error(fit(xdesign = table_call(rows[-1, 1:2])),
                 sprintf("'xdesign' as a table must be a %d x 2 matrix .*not %d x 2",
                         nrow(rows), nrow(rows) - 1))
    expect_error(fit(zdesign = table_call(rows[, 3, drop = FALSE])),
                 "'zdesign' as a table must be a")
    bad <- rows[, -(1:2)]
    bad[4, 2] <- NaN
    expect_error(fit(zdesign = table_call(bad)),
                 "'zdesign' as a table has a missing or non-finite value in row 4, column 2")
    expect_equal(live_blocks(), 0)
  })
}
