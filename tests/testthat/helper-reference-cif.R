# Direct calls of the four competing-risks entries whose outputs were stored
# (fixtures/ref-cif.rds, written by data-raw/make-reference-cif.R) before the
# entries' unread positions were declared untyped: the cif_fixture() data,
# frequencies estimated, resampling with a fixed seed.  `unread` replaces the
# contents of the positions the entry never reads.  The calls go to .C
# directly, so what a position holds reaches the entry as it is.

reference_cif_outputs <- c("scoreproc", "est", "estvar", "resample", "simstat", "obsstat",
                           "obsproc", "simproc", "gam", "gamvar", "bconst", "iidest", "iidgam")

reference_cif_call <- function(name, unread = list(), seed = 41) {
  fx <- cif_fixture()
  matched <- name %in% c("cifhaplomatch", "crfitsemimatch")
  semi <- name %in% c("semihaplo", "crfitsemimatch")
  args <- timevarying_args(fx, resample = 1L, nsim = 11L, semi = as.integer(semi),
                           xdesign = if (matched) quote(desxM(x, hd, hp)) else quote(desx(x, h)),
                           zdesign = if (matched) quote(deszM(z, x, hd, hp)) else quote(desz(z, x, h)))
  if (semi) args <- args[semi_order]
  for (a in names(unread)) args[[a]] <- unread[[a]]
  set.seed(seed)
  out <- direct_entry_call(name, args, names(unread))
  lapply(out[reference_cif_outputs], as.vector)
}

reference_cif_cases <- function(unread = list()) {
  names <- c("haplocif", "cifhaplomatch", "semihaplo", "crfitsemimatch")
  stats::setNames(lapply(names, reference_cif_call, unread = unread), names)
}
