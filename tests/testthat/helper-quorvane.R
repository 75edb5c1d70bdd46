# Internal callers of the compiled library, shared by every test file.
call_entry <- quorvane:::call_entry
test_bridge <- quorvane:::test_bridge

# Storage blocks still held by the library; 0 between calls.
live_blocks <- function() test_bridge("live_blocks")

# The first n persons of hapsurv with age centred at 50, times made distinct
# for comparisons on untied data, and the dose of G-T-A-T from the true pairs.
hapsurv_untied <- function(n) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d$time <- d$time + seq_len(n) * 1e-5          # no tied times
  d$dose <- (d$hap1 == "G-T-A-T") + (d$hap2 == "G-T-A-T")
  d
}

# The listed pairs of one person as a sorted set of "a|b" label strings.
pair_set <- function(p, person) {
  rows <- rep(seq_along(p$npairs), p$npairs) == person
  h <- matrix(p$haplotypes[p$pairs[rows, , drop = FALSE] + 1L], ncol = 2)
  sort(paste(h[, 1], h[, 2], sep = "|"))
}
