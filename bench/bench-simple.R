# Timings of the simple survival entries at growing sizes: persons, pairs per
# person, jump times and resampling replicates, and where the variance stage
# spends its time.  Run from the package root after `make install`:
#   Rscript bench/bench-simple.R
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
library(quorvane)
call_entry <- quorvane:::call_entry
source("tests/testthat/helper-quorvane.R")
source("tests/testthat/helper-simple.R")

env <- new.env()
env$xdose <- function(x, z, h) c(1, sum(h == 0))
env$zfirst <- function(x, z, h) z[1]
env$xdose_m <- function(x, z, hd, hp) c(1, sum(hp == 0))
env$zfirst_m <- function(x, z, hd, hp) z[1]

# n persons with K listed pairs each (the first the true one), `events` of
# them with an event; persons sorted by exit time.
bench_data <- function(n, K, events, seed = 1) {
  set.seed(seed)
  z <- rnorm(n)
  lists <- lapply(seq_len(n), function(i) matrix(sample(0:3, 2 * K, replace = TRUE), K, 2,
                                                 byrow = TRUE))
  dose <- vapply(lists, function(l) sum(l[1, ] == 0), 1)
  time <- rexp(n, (1 + dose) * exp(0.5 * z))
  o <- order(time)
  status <- integer(n)
  status[sample.int(n, events)] <- 1L
  status <- status[o]
  list(z = z[o], times = c(0, time[o][status == 1]), id = which(status == 1) - 1L,
       pairs = unlist(lapply(lists[o], t)), npairs = rep(as.integer(K), n))
}

run <- function(d, entry = "simplehaplosurvdes", nsim = 1L, maxiter = 3L) {
  matched <- entry == "simplehaplosurvmatch"
  xd <- if (matched) quote(xdose_m(x, z, hd, hp)) else quote(xdose(x, z, h))
  zd <- if (matched) quote(zfirst_m(x, z, hd, hp)) else quote(zfirst(x, z, h))
  elapsed <- system.time(capture.output(simple_fit(
    d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs, npairs = d$npairs,
    nhap = 4, px = 2, pz = 1, xdesign = xd, zdesign = zd, env = env,
    freq = rep(0.25, 4), maxiter = maxiter, resample = as.integer(nsim > 1), nsim = nsim,
    entry = entry)))[["elapsed"]]
  elapsed
}

report <- function(title, sizes, seconds) {
  cat("\n", title, "\n", sep = "")
  growth <- c(NA, diff(log(seconds)) / diff(log(sizes)))
  print(data.frame(size = sizes, seconds = round(seconds, 3), growth = round(growth, 2)),
        row.names = FALSE)
}

cat("simple survival entries, maxiter = 3, px = 2, pz = 1 (growth: d log time / d log size)\n")

n <- c(1000, 2000, 4000, 8000)
report("persons (300 jump times, 1 pair each)", n,
       sapply(n, function(m) run(bench_data(m, 1, 300))))

tj <- c(250, 500, 1000, 2000)
report("jump times (4000 persons, 1 pair each)", tj,
       sapply(tj, function(m) run(bench_data(4000, 1, m))))

k <- c(1, 2, 4, 8)
report("pairs per person (2000 persons, 300 jump times)", k,
       sapply(k, function(m) run(bench_data(2000, m, 300))))

r <- c(51, 101, 201, 401)
d <- bench_data(2000, 1, 300)
report("resampling replicates (2000 persons, 300 jump times)", r - 1,
       sapply(r, function(m) run(d, nsim = m)))

# The variance stage: A's iid terms sum the propagation products
# Prop(k, l) over k <= l for every person.  The unmatched entry carries them
# by a recursion (linear in the jump times), the matched one through its table
# in Fst (quadratic).  With one pair per person both solve the same equations,
# so the difference is the quadratic part; an extra iteration isolates the
# cost of one pass over the jump times.
cat("\nvariance stage, 2000 persons, 1 pair each\n")
rows <- lapply(c(250, 500, 1000, 2000), function(m) {
  d <- bench_data(2000, 1, m)
  un <- run(d)
  un4 <- run(d, maxiter = 4L)
  ma <- run(d, entry = "simplehaplosurvmatch")
  data.frame(jumps = m, unmatched = un, one_iteration = un4 - un, matched = ma,
             quadratic_part = ma - un)
})
tab <- do.call(rbind, rows)
tab$growth_quadratic <- c(NA, diff(log(pmax(tab$quadratic_part, 1e-3))) / diff(log(tab$jumps)))
print(format(tab, digits = 3), row.names = FALSE)
