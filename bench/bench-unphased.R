# Unphased persons against the same persons with their pairs known, in the
# same run: hapsurv 25 times over (10,000 persons, four SNPs), hap_surv()
# with the frequencies estimated jointly from the genotypes' pair lists, and
# with each person's true pair as the only one; then where the unphased fit
# spends its time (R profile: front end against the library call).
# Run from the package root after `make install`:
#   Rscript bench/bench-unphased.R
# QV_BENCH_COPIES sets the copies of hapsurv (default 25); QV_BENCH_LOCI = L
# (e.g. 10) simulates instead 10^4 persons at L SNPs carrying 40 haplotypes.
.libPaths(c(file.path(getwd(), ".lib"), .libPaths()))
suppressMessages({library(quorvane); library(survival)})
options(quorvane.progress = FALSE)
source("bench/bench-common.R")

copies <- as.numeric(Sys.getenv("QV_BENCH_COPIES", "25"))
data(hapsurv, package = "quorvane")
loci <- as.numeric(Sys.getenv("QV_BENCH_LOCI", "0"))
d <- if (loci > 0) {
  set.seed(3)
  n <- 1e4
  haps <- unique(t(replicate(60, paste(sample(c("A", "G"), loci, TRUE)))))[1:40, ]
  labels <- apply(haps, 1, paste, collapse = "-")
  f <- rexp(40); f <- f / sum(f)
  h <- matrix(sample(40, 2 * n, TRUE, f), n)
  geno <- do.call(cbind, lapply(seq_len(loci), function(l) cbind(haps[h[, 1], l], haps[h[, 2], l])))
  colnames(geno) <- paste0("snp", rep(seq_len(loci), each = 2), ".", 1:2)
  dose <- (h[, 1] == 1) + (h[, 2] == 1)
  age <- rnorm(n, 0, 10)
  t <- rexp(n, 0.1 * exp(0.4 * dose + 0.03 * age)); cens <- runif(n, 0, 15)
  data.frame(id = sprintf("q%05d", seq_len(n)), geno, age = age + 50, time = pmin(t, cens),
             status = as.integer(t <= cens), hap1 = labels[h[, 1]], hap2 = labels[h[, 2]])
} else do.call(rbind, lapply(seq_len(copies), function(k) transform(hapsurv, id = paste0(id, "-", k))))
d$age <- d$age - 50
target <- if (loci > 0) d$hap1[which.max(table(c(d$hap1, d$hap2))[d$hap1])] else "G-T-A-T"
unphased <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
known <- lapply(seq_len(nrow(d)), function(i) matrix(c(d$hap1[i], d$hap2[i]), 1))
names(known) <- d$id
known <- hap_pairs(pairs = known, min_freq = 0)
fit <- function(p) function()
  hap_surv(Surv(time, status) ~ age, d, p, id = "id", haplotype = target, resample = 0)
median_time <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))
tk <- median_time(fit(known))
tu <- median_time(fit(unphased))
cat(sprintf("n = %d persons, %d haplotypes, %d with several pairs (%d listed pairs), %s threads\n",
            nrow(d), length(unphased$haplotypes), sum(unphased$npairs > 1), nrow(unphased$pairs),
            format(getOption("quorvane.threads", "default"))))
cat(sprintf("known pairs %.3f s, unphased %.3f s: %.1fx; peak %.0f MB\n", tk, tu, tu / tk,
            peak_mb()))
prof <- tempfile()
Rprof(prof, interval = 0.01); invisible(fit(unphased)()); Rprof(NULL)
tot <- summaryRprof(prof)$by.total
rownames(tot) <- gsub('"', "", rownames(tot))
cat(sprintf("unphased fit: %.2f s in all, %.2f s in the library call, %.2f s in the front end\n",
            tot["hap_surv", "total.time"], tot["call_entry", "total.time"],
            tot["hap_surv", "total.time"] - tot["call_entry", "total.time"]))
