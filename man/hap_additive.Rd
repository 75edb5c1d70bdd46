\name{hap_additive}
\alias{hap_additive}
\alias{hap_dominant}
\alias{hap_recessive}
\title{Usual codings of one haplotype as design functions}
\description{
Design functions of \code{(x, h)} for \code{\link{hap_surv}}: the number of
copies of one haplotype in the pair (additive dose), carrying it (dominant),
or carrying two copies (recessive).
}
\usage{
hap_additive(pairs, haplotype)
hap_dominant(pairs, haplotype)
hap_recessive(pairs, haplotype)
}
\arguments{
  \item{pairs}{a \code{\link{hap_pairs}} object (gives the haplotype numbers).}
  \item{haplotype}{label of the haplotype.}
}
\details{
A design is an R function of \code{x}, the person's covariate row (a named
numeric vector of the covariates of the formula), and \code{h}, the pair as
two 0-based haplotype numbers (label of number \code{k}:
\code{pairs$haplotypes[k + 1]}).  It returns the design values, named or not.
These helpers return such a function, with a named value
(\code{"dose(label)"}, \code{"dominant(label)"}, \code{"recessive(label)"});
combine them with covariates in a function of your own.
}
\value{A function of \code{(x, h)} returning one number.}
\seealso{\code{\link{hap_surv}}}
\examples{
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
dose <- hap_additive(p, "G-T-A-T")
k <- match("G-T-A-T", p$haplotypes) - 1
dose(c(age = 50), c(k, k))
hap_dominant(p, "G-T-A-T")(c(age = 50), c(k, 0))
# a design of your own: the dose and age
zdesign <- function(x, h) c(dose(x, h), age = x[["age"]])
zdesign(c(age = 50), c(k, 0))
}
