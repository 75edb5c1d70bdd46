# Design helpers for matched donor/patient couples.  Inside a design function
# of hap_cif(matched = TRUE), 'hd' and 'hp' are the donor's and the patient's
# pairs as two haplotype labels each.

hap_mismatch <- function(hd, hp, hap = NULL,
                         direction = c("either", "donor", "patient")) {
  direction <- cif_choice(direction, "direction")
  if (length(hd) != 2 || length(hp) != 2)
    stop("'hd' and 'hp' must each be a pair of two haplotypes", call. = FALSE)
  if (!is.null(hap) && (length(hap) != 1 || is.na(hap)))
    stop("'hap' must be a single haplotype label", call. = FALSE)
  # 'donor': the donor carries a haplotype the patient lacks; 'patient': the reverse
  if (is.null(hap)) {
    donor <- any(!hd %in% hp)
    patient <- any(!hp %in% hd)
  } else {
    donor <- any(hd == hap) && !any(hp == hap)
    patient <- any(hp == hap) && !any(hd == hap)
  }
  as.numeric(switch(direction, either = donor || patient, donor = donor, patient = patient))
}
