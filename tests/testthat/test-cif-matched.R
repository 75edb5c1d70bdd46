# Matched donor-patient fits: every couple averages over the combinations
# (donor pair, patient pair) of its list, weighted P_k P_m / S^2.

fx <- cif_fixture(n = 60, nclust = 30)
env <- cif_env()
T <- length(fx$times)
couple_rows <- reference_rows(fx, env$desxM, couples = TRUE)

test_that("cifhaplomatch solves the score equation; variances include the frequency term", {
  for (link in 1:2) {
    start <- if (link == 1) c(0.2, 0.1, 0.1) else c(-1, 0.2, 0.2)
    out <- run_entry("cifhaplomatch", timevarying_args(fx, link = link, betastart = start,
                                                       xdesign = quote(desxM(x, hd, hp))))
    est <- grid_block(out$est, T, 4)
    estvar <- grid_block(out$estvar, T, 4)
    for (s in seq_len(T)) {
      ref <- reference_fit(fx, couple_rows, fx$times[s], link, est[s, -1] + 0.05)
      expect_equal(est[s, -1], ref$beta, tolerance = 1e-7, info = paste(link, s))
      expect_equal(estvar[s, -1], ref$var, tolerance = 1e-5, info = paste(link, s))
    }
  }
  expect_equal(live_blocks(), 0)
})

test_that("couples with one pair behave like single persons", {
  one <- fx
  one$lists <- lapply(fx$lists, `[`, 1)
  one$pairs <- as.integer(unlist(one$lists))
  one$npairs <- rep(1L, fx$n)
  e <- cif_env()
  e$desxM <- function(x, hd, hp) e$desx(x, hd)
  single <- run_entry("haplocif", timevarying_args(one, env = e))
  matched <- run_entry("cifhaplomatch", timevarying_args(one, env = e,
                                                         xdesign = quote(desxM(x, hd, hp))))
  expect_equal(matched$est, single$est)
  expect_equal(matched$estvar, single$estvar)
  expect_equal(matched$iidest, single$iidest)
})

test_that("crfitsemimatch solves the two estimating equations and adds to iidgam", {
  fs <- cif_fixture(n = 120, nclust = 60, ntimes = 4)
  Ts <- length(fs$times)
  rows <- reference_rows(fs, env$deszxM, env$deszM, couples = TRUE)
  start_A <- matrix(c(0.2, 0.1), Ts, 2, byrow = TRUE)
  base <- matrix(0.5, fs$nclust, 2)
  got <- run_semi("crfitsemimatch", fs, gam = c(0.05, 0.05), xdesign = quote(deszxM(x, hd, hp)),
                  zdesign = quote(deszM(z, x, hd, hp)), maxiter = 60L, env = env,
                  start_A = start_A)
  ref <- reference_semi(fs, rows, 1, c(1, 1), got$A + 0.02, got$gamma + 0.02)
  expect_equal(got$A, ref$A, tolerance = 1e-6)
  expect_equal(got$gamma, ref$gamma, tolerance = 1e-6)
  expect_equal(got$varA, ref$varA, tolerance = 1e-4)
  expect_equal(got$gamvar, ref$gamvar, tolerance = 1e-4)
  a <- semi_args(fs, px = 2L, est = cbind(0, start_A), gam = c(0.05, 0.05),
                 xdesign = quote(deszxM(x, hd, hp)), zdesign = quote(deszM(z, x, hd, hp)),
                 maxiter = 60L, env = env)
  a$iidgam <- as.double(base)
  added <- run_entry("crfitsemimatch", a)
  expect_equal(matrix(added$iidgam, fs$nclust), base + t(ref$iidgamma), tolerance = 1e-4)
  expect_equal(live_blocks(), 0)
})

test_that("link codes other than 1 and 2 give no fit", {
  for (link in 3:4) {
    msg <- capture.output(out <- run_entry("cifhaplomatch",
      timevarying_args(fx, link = link, xdesign = quote(desxM(x, hd, hp)))))
    expect_equal(sum(grepl("^ non-invertible design time", msg)), T)
    expect_equal(grid_block(out$est, T, 4)[, -1],
                 matrix(c(0.2, 0.1, 0.1), T, 3, byrow = TRUE))
    expect_equal(out$estvar[-seq_len(T)], double(3 * T))
  }
})

test_that("matched trace texts name the donor's and the patient's pairs", {
  small <- cif_fixture(n = 4, nclust = 2, ntimes = 2)
  out <- capture.output(run_entry("cifhaplomatch",
    timevarying_args(small, trace = 3L, traceprs = 2L, maxiter = 1L,
                     xdesign = quote(desxM(x, hd, hp)))))
  L <- small$lists[[1]]
  last <- L[[length(L)]]
  expect_equal(out[1:4], c("======Design =================== ", " person 0  ",
                           sprintf(" haplotypes Donor hap1 hap2 %d %d  ", L[[1]][1], L[[1]][2]),
                           sprintf(" haplotypes Patient hap1 hap2 %d %d  ",
                                   L[[1]][1], L[[1]][2])))
  expect_true(sprintf("Patient haplotype1=%d haplotype2=%d  ", last[1], last[2]) %in% out)
  expect_true(" Designmatrix first iteration step " %in% out)
  semi <- capture.output(run_entry("crfitsemimatch",
    semi_args(small, px = 2L, traceprs = 2L, trace = 3L, maxiter = 1L,
              xdesign = quote(deszxM(x, hd, hp)), zdesign = quote(deszM(z, x, hd, hp)))))
  expect_equal(semi[1], " Original designmatrices (x,z) ")
  expect_true(" design, x(h), z(h) " %in% semi)
})
