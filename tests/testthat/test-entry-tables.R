# The survival, competing-risks and genotype entries declare their arguments once, in
# the library; call_entry() builds every call of them from that table.

table_of <- function(entry) quorvane:::entry_table(entry)

test_that("each entry's table has its arguments in the host's order", {
  counts <- c(haplocif = 53, cifhaplomatch = 53, semihaplo = 52, crfitsemimatch = 52,
              genoMLEdes = 20, genoLogLikeCall = 11, genoLogLikeHpCall = 11,
              haplosurvdes = 65, haplosurvmatch = 65, simplehaplosurvdes = 65,
              simplehaplosurvmatch = 65, haplocifExt = 55, cifhaplomatchExt = 55,
              semihaploExt = 54, crfitsemimatchExt = 54, genoMLEdesExt = 22,
              haplosurvdesExt = 64, haplosurvmatchExt = 64, simplehaplosurvdesExt = 64,
              simplehaplosurvmatchExt = 64)
  for (entry in names(counts)) expect_length(table_of(entry), counts[[entry]])
  expect_identical(table_of("haplocif"), table_of("cifhaplomatch"))
  expect_identical(table_of("semihaplo"), table_of("crfitsemimatch"))
  # the semiparametric list is the hand-over of a time-varying entry: all but
  # betastart, with freqfixed moved behind freqdesign
  tv <- names(table_of("haplocif"))
  semi <- setdiff(tv, c("betastart", "freqfixed"))
  semi <- append(semi, "freqfixed", after = match("freqdesign", semi))
  expect_identical(names(table_of("semihaplo")), semi)
  expect_identical(unname(table_of("haplocif")[c("times", "Ntimes", "xdesign")]),
                   c("double", "integer", "any"))
  # the four survival entries share one list, whose unread positions are
  # untyped; their ...Ext twins take it without those, then the tie switch,
  # the convergence bound per person, the report and the band sums
  for (entry in c("haplosurvmatch", "simplehaplosurvdes", "simplehaplosurvmatch"))
    expect_identical(table_of(entry), table_of("haplosurvdes"))
  unread <- c(34, 46, 47, 48, 50, 51)
  survival <- table_of("haplosurvdes")
  expect_identical(names(survival)[c(10, unread, 56, 65)],
                   c("entry", paste0("unused", unread), "xdesign", "iidflag"))
  expect_true(all(survival[unread] == "any"))
  for (entry in c("haplosurvdesExt", "haplosurvmatchExt", "simplehaplosurvdesExt",
                  "simplehaplosurvmatchExt"))
    expect_identical(table_of(entry),
                     c(survival[-unread], ties = "integer", tolerance = "double",
                       report = "integer", report_values = "double", bandsums = "double"))
  # the other families: their unread positions are untyped, and the twins
  # append the report to the same list
  expect_true(all(table_of("haplocif")[c("unused1", "unused2")] == "any"))
  expect_identical(unname(table_of("genoMLEdes")["unused"]), "any")
  expect_identical(unname(table_of("genoLogLikeCall")["unused"]), "any")
  for (entry in c("haplocif", "cifhaplomatch", "semihaplo", "crfitsemimatch", "genoMLEdes"))
    expect_identical(table_of(paste0(entry, "Ext")),
                     c(table_of(entry), report = "integer", report_values = "double"))
  # the genotype entries of the pair lists and frequencies have tables too,
  # and an entry without one has none
  for (entry in c("genoEM", "genoInfoHp", "genoInfoGrouped", "genoInfoInverse", "genoMatchPairs"))
    expect_true(length(table_of(entry)) > 0 && all(table_of(entry) %in% c("double", "integer")),
                label = entry)
  expect_null(table_of("no_such_entry"))
})

# genoLogLikeCall on two persons: one known pair, and the pairs (0,1), (1,0).
geno_args <- function() {
  list(pairs = c(0L, 0L, 0L, 1L, 1L, 0L), npairs = c(1L, 2L), nhap = 2L, unused = 0L,
       npersons = 2L, freq = c(0.6, 0.4), inbreed = c(0, 0), loglik = 0, score = 0,
       personscore = c(0, 0), d2loglik = 0)
}

test_that("named arguments go in the table's order, in the table's storage modes", {
  args <- geno_args()
  ordered <- do.call(call_entry, c(list("genoLogLikeCall"), args))
  # the genotype probabilities are 0.36 and 2 * 0.24
  expect_equal(ordered$loglik, log(0.36) + log(0.48))
  shuffled <- do.call(call_entry, c(list("genoLogLikeCall"), rev(args)))
  expect_identical(shuffled[names(ordered)], ordered)
  # doubles where the entry reads integers are converted, not reinterpreted
  args$npairs <- c(1, 2)
  args$npersons <- 2
  converted <- do.call(call_entry, c(list("genoLogLikeCall"), args))
  expect_identical(converted$loglik, ordered$loglik)
  positional <- do.call(call_entry, c(list("genoLogLikeCall"), unname(geno_args())))
  expect_identical(positional[[8]], ordered$loglik)
  # as in R's own matching: unnamed arguments fill the slots the named ones
  # leave, and a unique prefix is a name; the names given label the result
  mixed <- do.call(call_entry, c(list("genoLogLikeCall"), unname(geno_args()[1:7]),
                                 list(d2 = 0, loglik = 0, personscore = c(0, 0), score = 0)))
  expect_identical(mixed$loglik, ordered$loglik)
  expect_identical(mixed$d2, ordered$d2loglik)
  expect_identical(live_blocks(), 0)
})

test_that("a call that does not follow the table is refused before it reaches the entry", {
  bad <- list(
    list(args = geno_args()[-5], error = "takes 11 arguments"),
    list(args = c(geno_args()[-5], list(npeople = 2L)), error = "no argument matches npeople"),
    list(args = c(geno_args()[-5], list(freq = 1)), error = "given twice: freq"),
    list(args = replace(geno_args(), "freq", list("a")),
         error = "argument 'freq' must be double, not character"),
    # the others unnamed, "n" is a prefix of npairs, nhap and npersons alike
    list(args = setNames(geno_args(), replace(character(11), 5, "n")),
         error = "no argument matches n"))
  for (case in bad)
    expect_error(do.call(call_entry, c(list("genoLogLikeCall"), case$args)), case$error,
                 fixed = TRUE)
})
