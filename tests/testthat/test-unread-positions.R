# Positions an entry never reads may hold anything: an integer, a character
# vector or a double NaN there leaves every output of the survival and
# competing-risks entries equal to the outputs stored before those positions
# were declared untyped.  The calls go to .C directly, so the values reach
# the entries as they are.

contents <- list(integer = 7L, character = c("never", "read"), nan = NaN)
fill <- function(names, value) stats::setNames(rep(list(value), length(names)), names)

survival_unread <- c("unused34", "unused46", "unused47", "unused48", "unused50", "unused51")
# the simple entries read their persons' follow-up from the grid and `id`
simple_unread <- c(survival_unread, "entry", "exit", "status")

stored_records <- readRDS(test_path("fixtures", "ref-records.rds"))
stored_simple <- readRDS(test_path("fixtures", "ref-simple.rds"))
stored_cif <- readRDS(test_path("fixtures", "ref-cif.rds"))

survival_cases <- list(
  haplosurvdes = list(
    stored = stored_records$des_freq_estimated,
    run = function(unread) reference_direct_call("haplosurvdes", FALSE, 0L, 0L, 1, unread),
    unread = survival_unread),
  haplosurvmatch = list(
    stored = stored_records$match_freq_estimated,
    run = function(unread) reference_direct_call("haplosurvmatch", TRUE, 0L, 0L, 3, unread),
    unread = survival_unread),
  simplehaplosurvdes = list(
    stored = stored_simple$des_estimated_freq,
    run = function(unread) reference_direct_case(
      "simplehaplosurvdes", reference_simple_data(60, seed = 5), freqfixed = 0L,
      freqdesign = diag(3), gamma = c(0.1, -0.2, 0), maxiter = 10L, unread = unread),
    unread = simple_unread),
  simplehaplosurvmatch = list(
    stored = stored_simple$match_estimated_freq,
    run = function(unread) reference_direct_case(
      "simplehaplosurvmatch", reference_simple_data(80, seed = 6), freqfixed = 0L,
      freqdesign = diag(3), gamma = c(0.1, -0.2, 0), maxiter = 10L, unread = unread),
    unread = simple_unread))

for (entry in names(survival_cases)) for (kind in names(contents)) {
  test_that(sprintf("%s never reads its unused positions (%s there)", entry, kind), {
    case <- survival_cases[[entry]]
    now <- case$run(fill(case$unread, contents[[kind]]))
    outputs <- setdiff(names(case$stored), c(simple_unread, "ties", "tolerance"))
    for (out in outputs) {
      # the score at the last iteration is zero up to rounding
      if (out == "scoreout")
        expect_lt(max(abs(now[[out]] - case$stored[[out]])), 1e-8, label = out)
      else
        expect_equal(as.vector(now[[out]]), as.vector(case$stored[[out]]), tolerance = 1e-8,
                     label = paste(entry, out))
    }
    expect_equal(live_blocks(), 0)
  })
}

# The time-varying entries read neither the handed-on positions nor the
# arguments of the constant effects; the semiparametric ones read neither
# the handed-on positions nor status, scoreproc and semi.
cif_unread <- list(
  haplocif = c("unused1", "unused2", "gam", "gamvar", "Z", "ncolZ", "iidgam", "tpow", "pz"),
  cifhaplomatch = c("unused1", "unused2", "gam", "gamvar", "Z", "ncolZ", "iidgam", "tpow", "pz"),
  semihaplo = c("unused1", "unused2", "status", "scoreproc", "semi"),
  crfitsemimatch = c("unused1", "unused2", "status", "scoreproc", "semi"))

for (entry in names(cif_unread)) for (kind in names(contents)) {
  test_that(sprintf("%s never reads its unused positions (%s there)", entry, kind), {
    unread <- cif_unread[[entry]]
    now <- reference_cif_call(entry, fill(unread, contents[[kind]]))
    for (out in setdiff(reference_cif_outputs, unread))
      expect_equal(now[[out]], stored_cif[[entry]][[out]], tolerance = 1e-10,
                   label = paste(entry, out))
    expect_equal(live_blocks(), 0)
  })
}

test_that("the frequency fit and the genotype likelihood never read their unused position", {
  d <- list(pairs = c(0L, 0L, 0L, 1L, 1L, 0L, 1L, 1L), npairs = c(1L, 2L, 1L), nhap = 2L)
  geno <- function(unused) direct_entry_call("genoLogLikeCall", list(
    pairs = d$pairs, npairs = d$npairs, nhap = d$nhap, unused = unused, npersons = 3L,
    freq = c(0.6, 0.4), inbreed = c(0, 0, 0), loglik = 0, score = 0,
    personscore = double(3), d2loglik = 0))
  mle <- function(unused) direct_entry_call("genoMLEdes", list(
    npersons = 3L, maxiter = 20L, trace = 0L, nhap = d$nhap, pairs = d$pairs,
    npairs = d$npairs, logodds = 0, inbreed = c(0, 0, 0), scoreout = 0, unused = unused,
    infinv = 0, robvar = 0, stepsize = 1, lambda = 0, lambdanext = 0, freqdesign = 1,
    gamma = 0, ng = 1L, freq = double(2), iidgamma = double(3)))
  g0 <- geno(0L)
  m0 <- mle(0L)
  # three persons: genotype probabilities f0^2, 2 f0 f1, f1^2
  expect_equal(g0$loglik, log(0.36) + log(0.48) + log(0.16))
  expect_equal(m0$freq, c(0.5, 0.5))
  for (value in contents) {
    expect_identical(geno(value)[-4], g0[-4])
    expect_identical(mle(value)[-10], m0[-10])
  }
})
