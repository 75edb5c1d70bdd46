\name{hap_mismatch}
\alias{hap_mismatch}
\title{Mismatch indicator of a donor and a patient haplotype pair}
\description{
  A design helper for matched donor/patient fits of \code{\link{hap_surv}}
  and \code{\link{hap_cif}}:
  whether the donor's and the patient's pairs differ, overall or at one
  haplotype, in either direction or in a given one.
}
\usage{
hap_mismatch(pairs, haplotype = NULL, direction = c("either", "donor", "patient"))
}
\arguments{
  \item{pairs}{the haplotype pairs, from \code{hap_pairs()}.}
  \item{haplotype}{a haplotype label, or \code{NULL} for the whole pair.}
  \item{direction}{\code{"donor"}: the donor carries a haplotype the patient
    does not (with \code{haplotype}: the donor carries it and the patient does
    not); \code{"patient"}: the reverse; \code{"either"}: one of the two.}
}
\details{
  A matched design function receives the donor's and the patient's pairs as
  \code{hd} and \code{hp}, two 0-based haplotype numbers each (as
  \code{hap_additive()} and its kin expect \code{h}).  Carrying is presence,
  whatever the number of copies: pairs (A, A) and (A, B) differ (B is carried
  by one only), but at haplotype A they match.  The order within a pair does
  not matter.
}
\value{
  A function \code{function(x, hd, hp)} returning 1 for a mismatch and 0
  otherwise, named after the coding (for example \code{"mismatch_donor(A)"}).
}
\seealso{\code{\link{hap_surv}}, \code{\link{hap_cif}}, \code{\link{hapmatch}}, and
  \code{\link{hlamatch}} for couples typed at five HLA loci.}
\examples{
pairs <- hap_pairs(pairs = list(matrix(c("A", "B"), 1), matrix(c("B", "C"), 1),
                                matrix(c("C", "C"), 1)))
num <- function(h) match(h, pairs$haplotypes) - 1
hap_mismatch(pairs)(NULL, num(c("A", "B")), num(c("B", "A")))   # 0: same pair
hap_mismatch(pairs)(NULL, num(c("A", "B")), num(c("A", "C")))   # 1
donorA <- hap_mismatch(pairs, "A", "donor")
donorA(NULL, num(c("A", "B")), num(c("B", "C")))                # 1: donor carries A
# in a matched design: a baseline and the mismatch
des <- function(x, hd, hp) c(baseline = 1, donorA(x, hd, hp))
des(NULL, num(c("A", "C")), num(c("C", "C")))
}
