# Bad inputs give a clear R error that names the argument, before anything
# reaches the compiled library.

library(survival)
g <- data.frame(a1 = c("A", "A", "G", "A"), a2 = c("G", "A", "G", "A"),
                b1 = c("C", "T", "T", "C"), b2 = c("T", "T", "T", "C"))
p <- quorvane::hap_pairs(g, id = c("p1", "p2", "p3", "p4"))
d <- data.frame(time = c(2, 3, 1, 4), status = c(1, 0, 1, 1), age = c(50, 60, 40, 55),
                id = c("p1", "p2", "p3", "p4"))
dose <- quorvane::hap_additive(p, "G-T")
fit <- function(...) {
  args <- list(formula = Surv(time, status) ~ age, data = d, pairs = p, id = "id",
               zdesign = function(x, h) c(dose(x, h), x[["age"]]), resample = 0)
  args[names(list(...))] <- list(...)
  do.call(quorvane::hap_surv, args)
}

cases <- list(
  # hap_pairs
  list(quote(quorvane::hap_pairs()), "exactly one of 'geno'"),
  list(quote(quorvane::hap_pairs(g[, 1:3])), "'geno' must have two allele columns"),
  list(quote(quorvane::hap_pairs(g[0, ])), "'geno' has no rows"),
  list(quote(quorvane::hap_pairs(list(1, 2))), "'geno' must be a data frame"),
  list(quote(quorvane::hap_pairs(data.frame(a = c(1.5, 2), b = c(1, 1)))), "non-integer alleles"),
  list(quote(quorvane::hap_pairs(g, id = 1:3)), "'id' must have one value per person"),
  list(quote(quorvane::hap_pairs(g, id = c(1, 1, 2, 3))), "'id' has a duplicated value"),
  list(quote(quorvane::hap_pairs(g, reference = "X-Y")), "'reference': haplotype 'X-Y'"),
  list(quote(quorvane::hap_pairs(g, alleles = list(c("A", "G"), c("C")))),
       "allele 'T' at locus 'b'"),
  list(quote(quorvane::hap_pairs(g, loci = "a")), "'loci' must have one label per locus"),
  list(quote(quorvane::hap_pairs(data.frame(a = c("A-1", "A"), b = "A"))), "separator"),
  list(quote(quorvane::hap_pairs(data.frame(a = c(NA, NA), b = c(NA, NA)))), "no observed allele"),
  list(quote(quorvane::hap_pairs(pairs = list(x = matrix(character(0), 0, 2)))),
       "person 'x' has no compatible haplotype pair"),
  list(quote(quorvane::hap_pairs(pairs = list(x = matrix(c("A", NA), 1)))), "missing haplotype label"),
  list(quote(quorvane::hap_pairs(pairs = list(x = c("A", "B")))), "two-column matrix"),
  # hap_freq
  list(quote(quorvane::hap_freq(g)), "'pairs' must be a 'hap_pairs' object"),
  list(quote(quorvane::hap_freq(p, inbreed = c(0, 1))), "'inbreed' must have length 4"),
  list(quote(quorvane::hap_freq(p, inbreed = 2)), "'inbreed' must lie between 0 and 1"),
  list(quote(quorvane::hap_freq(p, inbreed = NA_real_)), "'inbreed' has missing values"),
  list(quote(quorvane::hap_freq(p, maxiter = 0)), "'maxiter' must be a single whole number"),
  list(quote(quorvane::hap_freq(p, design = matrix(1, 5, 1))), "'design' must have 2 rows"),
  list(quote(quorvane::hap_freq(p, design = matrix(1, 2, 2))), "full column rank"),
  list(quote(quorvane::hap_freq(p, rare = -1)), "'rare' must not be negative"),
  # designs
  list(quote(quorvane::hap_additive(p, "Z-Z")), "unknown haplotype 'Z-Z'"),
  list(quote(quorvane::hap_dominant(p, c("A-T", "G-T"))), "'haplotype' must be a single"),
  # hap_surv
  list(quote(fit(formula = time ~ age)), "needs a survival::Surv\\(\\) response"),
  list(quote(fit(formula = "Surv(time, status) ~ age")), "'formula' must be a formula"),
  list(quote(fit(data = "d")), "'data' must be a data frame"),
  list(quote(fit(formula = Surv(time, status) ~ weight)), "cannot be evaluated in 'data'"),
  list(quote(fit(data = transform(d, age = c(50, NA, 40, 55)), na.action = na.fail)),
       "missing value in 'age' \\(row 2\\)"),
  list(quote(fit(data = transform(d, time = c(2, NA, 1, 4)), na.action = na.fail)),
       "missing value in 'Surv\\(time, status\\)' \\(row 2\\)"),
  list(quote(fit(data = transform(d, age = NA_real_))), "every person has a missing value"),
  list(quote(fit(na.action = na.exclude)), "'na.action' must be na.omit .* or na.fail"),
  list(quote(fit(subset = rep(TRUE, 3))), "'subset' must have one value per row of 'data' \\(4\\)"),
  list(quote(fit(data = transform(d, time = c(2, -3, 1, 4)))), "'time' has negative times"),
  list(quote(fit(data = transform(d, time = c(2, 0, 1, 4), status = c(1, 1, 1, 1)))), "event at time 0"),
  list(quote(fit(data = transform(d, status = c(1, 2, 1, 0)))), "Invalid status value.*status must be 0"),
  list(quote(fit(formula = Surv(start, time, status) ~ age, data = transform(d, start = c(0, 3, 0, 0)))),
       "Stop time must be > start time"),
  list(quote(fit(data = d[1:3, ], id = NULL)), "'id' is needed"),
  list(quote(fit(id = "person")), "'data' has no column 'person'"),
  list(quote(fit(id = c("p1", "p2", "p3", "p9"))), "'id' value 'p9' \\(row 4\\)"),
  list(quote(fit(id = c("p1", "p2"))), "'id' must have one value per row"),
  list(quote(fit(id = c("p1", NA, "p3", "p4"))), "'id' has a missing value"),
  list(quote(fit(formula = Surv(start, time, status) ~ age, id = c("p1", "p1", "p3", "p4"),
                 data = transform(d, start = c(0, 1, 0, 0)))), "records of person 'p1' overlap"),
  list(quote(fit(zdesign = function(x, h) stop("no such coding"))),
       "'zdesign' failed for person 'p1' and pair \\(.*\\): no such coding"),
  list(quote(fit(zdesign = function(x, h) if (h[1] == 0) 1 else c(1, 2))),
       "'zdesign' returned 1 values for person 'p2'"),
  list(quote(fit(zdesign = function(x, h) "a")), "'zdesign' must return numbers"),
  list(quote(fit(zdesign = function(x, h) NA)), "missing or non-finite value for person"),
  list(quote(fit(xdesign = function(x, h) numeric(0))), "'xdesign' returned no value"),
  # the first person at fault is named, whatever fails after it
  list(quote(fit(zdesign = function(x, h) switch(as.character(x[["age"]]), `60` = c(1, Inf),
                                                 `40` = stop("later"), c(1, 2)))),
       "'zdesign' returned a missing or non-finite value for person 'p2'"),
  list(quote(fit(zdesign = function(x, h) if (x[["age"]] == 40) NULL else c(1, 2))),
       "'zdesign' must return numbers; it returned a NULL for person 'p3'"),
  list(quote(fit(zdesign = 3)), "'zdesign' must be a function"),
  list(quote(fit(zdesign = NULL)), "give 'zdesign'"),
  list(quote(fit(haplotype = "G-T")), "either 'zdesign' or 'haplotype'"),
  list(quote(fit(freq = c(0.5, 0.5))), "'freq' must be NULL, a 'hap_freq' fit or 3"),
  list(quote(fit(freq = c(0.5, 0.6, -0.1))), "positive frequencies summing to 1"),
  list(quote(fit(freq = c(0.2, 0.3, 0.5), rare = 0.1)), "apply only when"),
  list(quote(fit(resample = -1)), "'resample' must be a single whole number"),
  list(quote(fit(method = "simple", formula = Surv(start, time, status) ~ age,
                 data = transform(d, start = 0))), "needs right-censored data"),
  list(quote(fit(control = list(maxiter = 0))), "'control\\$maxiter'"),
  list(quote(fit(control = list(speed = 2))), "unknown setting 'speed'"),
  list(quote(fit(control = list(start = c(0, 0, 0)))), "'control\\$start' must have length 2"),
  list(quote(fit(data = transform(d, status = 0))), "no events"),
  list(quote(fit(inbreed = c(0, 0))), "'inbreed' must have length 4"),
  list(quote(fit(data = d[d$id != "p2", ], id = d$id[d$id != "p2"])),
       "haplotype 'A-T' is in no pair list of the persons of 'data'"),
  list(quote(fit(pairs = quorvane::hap_pairs(g[c(2, 2, 2, 2), ], id = d$id),
                 zdesign = function(x, h) 1)), "single haplotype"),
  # hap_surv, matched couples
  list(quote(fit(matched = NA)), "'matched' must be TRUE or FALSE"),
  list(quote(fit(matched = TRUE, zdesign = NULL, haplotype = "G-T")),
       "matched couples need 'zdesign'"),
  list(quote(fit(matched = TRUE)),
       "'zdesign' failed for couple 'p1', donor pair \\(.*\\) and patient pair \\(.*\\): unused argument"),
  list(quote(fit(matched = TRUE, zdesign = function(x, hd, hp) 1, xdesign = "1")),
       "'xdesign' must be a function of \\(x, hd, hp\\)"),
  list(quote(fit(matched = TRUE, zdesign = function(x, hd, hp) if (all(hd == hp)) 1 else 1:2)),
       "'zdesign' returned 2 values for couple 'p1'.* but 1 for the first couple"),
  list(quote(fit(matched = TRUE, zdesign = function(x, hd, hp) if (all(hd == hp)) 1 else NaN)),
       "missing or non-finite value for couple 'p1'"),
  list(quote(fit(matched = TRUE, zdesign = function(x, hd, hp) factor("a"))),
       "'zdesign' must return numbers; it returned a factor for couple")
)

test_that("each bad input stops with its message, and nothing is left allocated", {
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]])[1])
  }
  expect_equal(live_blocks(), 0)
})
