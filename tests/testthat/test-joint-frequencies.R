# Many haplotype frequencies estimated with the regression, one parameter per
# haplotype: the engines take the pair priors' gradients in parts when the
# frequency design is the identity, and as dense rows of the design
# otherwise.  A permuted identity is the same model in other coordinates, so
# both forms must give the same fit; and the genotype likelihood's second
# derivatives, gathered in parts, must match finite differences on lists
# with the reference haplotype in every role.

library(survival)

test_that("identity and permuted frequency designs give the same simple and matched fits", {
  m <- shipped("hlamatch")
  m <- m[stats::complete.cases(m[, hla_cols]), ][1:80, ]
  m$age <- (m$age - 48) / 10
  t <- shipped("hlatyping")
  t <- t[stats::complete.cases(t[, hla_cols]), ][1:80, ]
  set.seed(1)
  pm <- hap_pairs(m[, hla_cols], id = m$couple)
  pt <- hap_pairs(t[, hla_cols], id = t$id)
  mis <- hap_mismatch(pm)
  top <- names(sort(table(c(t$hap1, t$hap2)), decreasing = TRUE))[1]
  cases <- list(
    matched = list(pairs = pm, fit = function(pairs, D) hap_surv(
      Surv(time, gvhd) ~ age, m, pairs, id = "couple", matched = TRUE, freqdesign = D,
      control = list(maxiter = 8), zdesign = function(x, hd, hp) c(mis(x, hd, hp), age = x[["age"]]))),
    simple = list(pairs = pt, fit = function(pairs, D) hap_surv(
      Surv(time, relapse) ~ age, t, pairs, id = "id", haplotype = top, freqdesign = D,
      control = list(maxiter = 8))))
  for (name in names(cases)) {
    cs <- cases[[name]]
    K <- length(cs$pairs$haplotypes) - 1L
    expect_gt(K, 40)
    perm <- c(K, seq_len(K - 1L))
    a <- suppressWarnings(cs$fit(cs$pairs, diag(K)))
    b <- suppressWarnings(cs$fit(cs$pairs, diag(K)[, perm]))
    nb <- length(a$theta) - K
    order_b <- c(seq_len(nb), nb + order(perm))
    expect_equal(unname(b$theta[order_b]), unname(a$theta), tolerance = 1e-9, info = name)
    expect_equal(unname(b$freq), unname(a$freq), tolerance = 1e-9, info = name)
    expect_equal(unname(b$infinv[order_b, order_b]), unname(a$infinv), tolerance = 1e-7,
                 info = name)
    expect_equal(unname(b$vcov[order_b, order_b]), unname(a$vcov), tolerance = 1e-7, info = name)
  }
})

test_that("the log-odds likelihood's second derivatives match finite differences with many haplotypes", {
  nhap <- 14L; K <- nhap - 1L
  set.seed(3)
  f <- prop.table(runif(nhap, 0.3, 1))
  # short lists, and the reference (K) as both, one or neither haplotype of a pair
  plist <- lapply(seq_len(60), function(i) {
    n <- sample(1:3, 1)
    matrix(sample(0:K, 2 * n, TRUE, f), ncol = 2)
  })
  plist[[1]] <- rbind(c(K, K))
  plist[[2]] <- rbind(c(K, 2L), c(4L, K), c(K, K))
  plist[[3]] <- rbind(c(5L, 5L), c(1L, 7L))
  inbreed <- rep(c(0, 0.05), length.out = length(plist))
  p <- list(pairs = as.integer(unlist(lapply(plist, t))),
            npairs = vapply(plist, nrow, 1L))
  call <- function(t, deriv) quorvane:::call_entry("genoLogLikeHpCall", pairs = p$pairs,
    npairs = p$npairs, nhap = nhap, deriv = as.integer(deriv), npersons = length(plist),
    logodds = as.double(t), inbreed = inbreed, loglik = 0, score = double(K),
    personscore = double(length(plist) * K), d2loglik = double(K * K))
  t0 <- log(f[-nhap] / f[nhap])
  h <- 1e-5
  fd <- vapply(seq_len(K), function(k) {
    e <- replace(double(K), k, h)
    (call(t0 + e, 1)$score - call(t0 - e, 1)$score) / (2 * h)
  }, double(K))
  d2 <- matrix(call(t0, 3)$d2loglik, K)
  expect_equal(d2, fd, tolerance = 1e-6)
  expect_equal(d2, t(d2), tolerance = 1e-12)
})
