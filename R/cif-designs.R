# Design helpers for matched donor/patient couples.  A matched design is a
# function of (x, hd, hp): the covariate row and the donor's and the patient's
# pair as two 0-based haplotype numbers each.  Like hap_additive() and its
# kin, a helper takes the pairs object and haplotype labels and returns such a
# function, with a named value.

# Mismatch between donor and patient: "donor", the donor carries a haplotype
# (or the given one) that the patient does not; "patient", the reverse;
# "either", one of the two.  Carrying is presence, whatever the copy number.
hap_mismatch <- function(pairs, haplotype = NULL, direction = c("either", "donor", "patient")) {
  check_hap_pairs(pairs)
  direction <- cif_choice(direction, "direction", c("either", "donor", "patient"))
  k <- if (is.null(haplotype)) NULL else hap_number(pairs, check_string(haplotype, "haplotype"))
  name <- sprintf("mismatch%s(%s)", if (direction == "either") "" else paste0("_", direction),
                  if (is.null(k)) "pair" else haplotype)
  lacks <- if (is.null(k)) function(a, b) any(!a %in% b)
           else function(a, b) any(a == k) && !any(b == k)
  f <- function(x, hd, hp) {
    donor <- lacks(hd, hp)
    patient <- lacks(hp, hd)
    v <- switch(direction, either = donor || patient, donor = donor, patient = patient)
    stats::setNames(as.double(v), name)
  }
  attr(f, "coding") <- name
  f
}
