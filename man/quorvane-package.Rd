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
Then test for any haplotype effect with \code{\link{hap_global_test}} (also
shown by \code{summary()} and \code{anova()}), code every haplotype at once
with \code{\link{hap_all}}, predict survival or incidence curves for a pair
or dose with \code{\link{predict.hap_surv}}, and scan a marker panel with
\code{\link{hap_scan}}.  The usual generics are in \code{\link{hap-generics}};
the vignette, \code{vignette("quorvane")}, walks through an analysis.
}
\examples{
library(survival)
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
hap_freq(p)
}
