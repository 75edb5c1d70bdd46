\name{quorvane-package}
\alias{quorvane-package}
\alias{quorvane}
\docType{package}
\title{Regression with unobserved haplotype pairs}
\description{
Survival and competing-risks regression when one covariate, the pair of
haplotypes, is known only up to the pairs compatible with an unphased
genotype.  Start with \code{\link{hap_pairs}} (pair lists from genotypes),
\code{\link{hap_freq}} (haplotype frequencies), \code{\link{hap_surv}} (the
survival model) and \code{\link{hap_cif}} (cumulative incidence with
competing causes); both fit matched donor/patient couples with
\code{matched = TRUE} (see \code{\link{hap_mismatch}}).  The example data
are \code{\link{hapsurv}} (persons) and \code{\link{hapmatch}} (couples).
}
\examples{
library(survival)
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
hap_freq(p)
}
