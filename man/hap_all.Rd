\name{hap_all}
\alias{hap_all}
\title{Code every haplotype at once}
\description{
Design helper for \code{zdesign} (or \code{xdesign}): the dose (or carrier or
homozygote indicator) of every haplotype whose frequency is at least
\code{min_freq}, against the most frequent haplotype as reference, with all
rarer haplotypes pooled into one term.  \code{hap_surv(..., haplotype = "all")}
uses it with its defaults.
}
\usage{
hap_all(pairs, min_freq = 0.01, coding = c("additive", "dominant", "recessive"),
        reference = NULL)
}
\arguments{
  \item{pairs}{a \code{\link{hap_pairs}} object.}
  \item{min_freq}{a single number \eqn{\ge 0}: haplotypes whose starting
    frequency (\code{pairs$start_freq}, from EM on the pair lists) is below
    it share the pooled term \code{"(rare)"}.  Default 0.01; 0 gives every
    haplotype its own term.}
  \item{coding}{\code{"additive"} (default: the number of copies, 0, 1 or 2),
    \code{"dominant"} (1 when the pair carries the haplotype) or
    \code{"recessive"} (1 when both haplotypes are it).  The pooled term counts
    copies of any rare haplotype in the same way.}
  \item{reference}{label of the reference haplotype, which gets no term;
    \code{NULL} (default) for the most frequent one.}
}
\value{
A function of \code{(x, h)} (covariate row and pair as 0-based haplotype
numbers) returning a named numeric vector with one value per term, named
\code{"dose(label)"} (or \code{"dominant(label)"}, \code{"recessive(label)"})
most frequent first and \code{"dose(rare)"} last when haplotypes are pooled.
Attributes: \code{coding} (the term names), \code{pooled} (labels of the
pooled haplotypes) and \code{reference}.
}
\details{
The terms are named so that \code{summary()} of a fit lists each haplotype
with its frequency, hazard ratio (or coefficient), confidence interval and
p-value, and \code{\link{hap_global_test}} tests them together.
}
\seealso{\code{\link{hap_additive}}, \code{\link{hap_surv}}, \code{\link{hap_cif}},
  \code{\link{hap_global_test}}, \code{\link{hap_scan}}}
\examples{
data(hapsurv)
p <- hap_pairs(hapsurv[1:100, grep("^snp", names(hapsurv))], id = hapsurv$id[1:100])
doses <- hap_all(p, min_freq = 0.05)
attr(doses, "coding")
doses(numeric(0), c(0, 1))   # the pair of haplotypes 0 and 1
}
