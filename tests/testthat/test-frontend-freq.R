# Haplotype-frequency estimation through the front end.

example_pairs <- function() {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  quorvane::hap_pairs(e$hapsurv[, grep("^snp", names(e$hapsurv))], id = e$hapsurv$id)
}

test_that("hap_freq equals a direct genoMLEdes call on the same lists", {
  p <- example_pairs()
  n <- length(p$npairs); K <- length(p$haplotypes) - 1L
  inbreed <- seq(0, 0.2, length.out = n)
  fit <- quorvane::hap_freq(p, inbreed = inbreed)
  start <- log(p$start_freq[1:K] / p$start_freq[K + 1])
  direct <- call_entry("genoMLEdes", as.integer(n), 50L, 0L, as.integer(K + 1L),
                       as.integer(t(p$pairs)), p$npairs, double(K), inbreed, double(K), 0,
                       double(K * K), double(K * K), 1, 0, 0, as.double(diag(K)),
                       as.double(start), as.integer(K), double(K + 1L), double(n * K))
  expect_equal(unname(fit$freq), direct[[19]])
  expect_equal(unname(fit$gamma), direct[[17]])
  expect_equal(unname(c(fit$vcov)), direct[[12]])
  expect_equal(unname(c(fit$iid)), direct[[20]])
  expect_equal(live_blocks(), 0)
})

test_that("the estimate is the fixed point of the EM iteration on the lists", {
  p <- example_pairs()
  fit <- quorvane::hap_freq(p)
  expect_equal(fit$freq, p$start_freq, tolerance = 1e-6)
  expect_lt(sum(abs(fit$score)), 1e-6)
  expect_true(all(fit$se > 0))
})

test_that("one locus: frequencies are allele counts, standard errors binomial", {
  g <- data.frame(a1 = c("A", "A", "A", "G", "A", "G"), a2 = c("A", "G", "G", "G", "A", "A"))
  fit <- quorvane::hap_freq(quorvane::hap_pairs(g))
  f <- c(G = 5, A = 7) / 12
  expect_equal(fit$freq, f, tolerance = 1e-8)
  # Person influence terms of the log-odds give the robust variance of f:
  # per person, (count of G - 2 f_G) / (2 n f_G f_A) in the log-odds.
  count_g <- c(0, 1, 1, 2, 0, 1)
  psi <- (count_g - 2 * f[["G"]]) / (2 * 6 * f[["G"]] * f[["A"]])
  expect_equal(unname(fit$iid[, 1]), psi, tolerance = 1e-8)
  expect_equal(unname(fit$se[["G"]]), sqrt(sum((psi * f[["G"]] * f[["A"]])^2)), tolerance = 1e-8)
})

test_that("rare haplotypes can share one log-odds parameter", {
  p <- example_pairs()
  fit <- quorvane::hap_freq(p, rare = 0.12)
  expect_equal(colnames(fit$design)[ncol(fit$design)], "(rare)")
  rare <- names(p$start_freq)[p$start_freq < 0.12]
  expect_equal(length(unique(round(fit$freq[rare], 12))), 1)
  expect_output(print(fit), "frequency")
})

test_that("the starting log-odds are the least-squares fit of the design, grouped or not", {
  set.seed(7)
  u <- rnorm(9)
  grouped <- cbind(diag(9)[, 1:6], c(rep(0, 6), 1, 1, 1))   # three haplotypes share a column
  partly <- grouped; partly[9, ] <- 0                        # one log-odds fixed at zero
  general <- cbind(1, seq_len(9), (1:9)^2)
  for (D in list(diag(9), grouped, partly, general))
    expect_equal(quorvane:::least_squares_gamma(D, u), as.double(lm.fit(D, u)$coefficients),
                 tolerance = 1e-12)
})

test_that("the frequencies' delta-method variances equal the diagonal of the full matrix", {
  set.seed(12)
  K <- 6L
  freq <- stats::rgamma(K + 1L, 2); freq <- freq / sum(freq)
  designs <- list(identity = diag(K), pooled = cbind(diag(K)[, 1:4], c(0, 0, 0, 0, 1, 1)))
  for (nm in names(designs)) {
    D <- designs[[nm]]
    A <- matrix(rnorm(ncol(D)^2), ncol(D))
    for (V in list(crossprod(A), A)) {   # a variance, and a matrix that is not symmetric
      expect_equal(quorvane:::freq_variances(freq, D, V),
                   diag(quorvane:::freq_vcov(freq, D, V)), tolerance = 1e-12, info = nm)
    }
  }
})
