# The designs and the replicate count of hap_cif() as its caller gives them:
# the designs as functions, or built from `haplotype =` and `coding =` as for
# hap_surv(); the replicates as `resample`, or as the older `nsim`.

# x(h) defaults to the time-varying baseline alone; `haplotype` builds the
# constant-effect design z(h) (coded haplotype and the formula's covariates).
cif_coded_designs <- function(xdesign, zdesign, haplotype, coding, pairs, matched) {
  if (is.null(xdesign))
    xdesign <- if (matched) function(x, hd, hp) c("(baseline)" = 1)
               else function(x, h) c("(baseline)" = 1)
  if (!is.null(haplotype)) {
    if (!is.null(zdesign)) stop_arg("give either 'zdesign' or 'haplotype', not both")
    if (matched)
      stop_arg("matched couples need 'zdesign', a function of (x, hd, hp) such as one built with hap_mismatch(); 'haplotype' codes a single pair")
    zdesign <- haplotype_zdesign(pairs, haplotype, coding)
  }
  list(x = xdesign, z = zdesign)
}

# The number of resampling replicates (0: no tests).  `nsim`, the replicates
# plus one, is still taken, with a message.
cif_replicates <- function(resample, nsim, resample_given) {
  if (!is.null(nsim)) {
    nsim <- check_count(nsim, "nsim", 1L, upper = .Machine$integer.max)
    if (resample_given && !identical(as.integer(resample), nsim - 1L))
      stop_arg("give the replicates once: 'resample' (their number) or the deprecated 'nsim' (their number plus one)")
    message("hap_cif(): 'nsim' is deprecated; use 'resample', the number of replicates (here resample = ",
            nsim - 1L, ")")
    return(nsim - 1L)
  }
  check_count(resample, "resample", upper = .Machine$integer.max - 1L)
}
