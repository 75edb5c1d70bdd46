\name{hap_mismatch}
\alias{hap_mismatch}
\title{Mismatch indicator of a donor and a patient haplotype pair}
\description{
  A design helper for matched donor/patient fits of \code{\link{hap_cif}}:
  whether the donor's and the patient's pairs differ, overall or at one
  haplotype, in either direction or in a given one.
}
\usage{
hap_mismatch(hd, hp, hap = NULL, direction = c("either", "donor", "patient"))
}
\arguments{
  \item{hd, hp}{the donor's and the patient's pair, two haplotype labels each,
    as a matched design function receives them.}
  \item{hap}{a haplotype label, or \code{NULL} for the whole pair.}
  \item{direction}{\code{"donor"}: the donor carries a haplotype the patient
    does not (with \code{hap}: the donor carries \code{hap} and the patient
    does not); \code{"patient"}: the reverse; \code{"either"}: one of the
    two.}
}
\details{
  Carrying is presence, whatever the number of copies: pairs (A, A) and
  (A, B) differ (B is carried by one only), but at haplotype A they match.
  The order within a pair does not matter.
}
\value{1 for a mismatch, 0 otherwise.}
\seealso{\code{\link{hap_cif}}.}
\examples{
hap_mismatch(c("A", "B"), c("B", "A"))               # 0: same pair
hap_mismatch(c("A", "B"), c("A", "C"))               # 1
hap_mismatch(c("A", "B"), c("A", "C"), "B", "donor") # 1: donor carries B
hap_mismatch(c("A", "B"), c("A", "C"), "B", "patient")
# in a design: intercept and a mismatch at haplotype "A"
des <- function(x, hd, hp) c(intercept = 1, mmA = hap_mismatch(hd, hp, "A"))
des(numeric(0), c("A", "B"), c("B", "B"))
}
