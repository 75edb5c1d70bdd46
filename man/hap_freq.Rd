\name{hap_freq}
\alias{hap_freq}
\alias{print.hap_freq}
\title{Haplotype frequencies from unphased genotypes}
\description{
Maximum-likelihood estimation of the haplotype frequencies from the genotypes
alone, with the log-odds against the reference haplotype on a linear design,
per-person inbreeding coefficients, robust standard errors and per-person
influence terms.
}
\usage{
hap_freq(pairs, inbreed = 0, design = NULL, rare = 0, maxiter = 50,
         tol = 1e-6, trace = 0)

\method{print}{hap_freq}(x, digits = 4, ...)
}
\arguments{
  \item{pairs}{a \code{\link{hap_pairs}} object.}
  \item{inbreed}{inbreeding coefficient of each person (the probability that
    the two haplotypes are one draw), one value or one per person, in [0, 1].}
  \item{design}{optional frequency design: a matrix with one row per
    non-reference haplotype (in the order of \code{pairs$haplotypes}) and one
    column per parameter; log-odds = \code{design \%*\% gamma}.  By default each
    non-reference haplotype has its own parameter.}
  \item{rare}{without \code{design}: haplotypes whose starting frequency is
    below \code{rare} share one parameter (so they get equal frequencies).}
  \item{maxiter}{maximum number of Newton-Raphson iterations.}
  \item{tol}{a fit whose absolute score sum at the last iteration exceeds
    \code{tol} gives a warning.}
  \item{trace}{trace level of the library (0 silent).}
  \item{x}{a \code{hap_freq} object.}
  \item{digits}{digits printed.}
  \item{\dots}{unused.}
}
\value{
An object of class \code{"hap_freq"}: a list with \code{freq} (named
frequencies), \code{se} (their standard errors, delta method on the robust
variance), \code{gamma} (the parameter estimate), \code{vcov} (robust variance
of \code{gamma}), \code{infinv} (inverse information), \code{iid} (persons x
parameters influence terms; their cross-product is \code{vcov}), \code{score},
\code{loglik}, \code{design}, \code{inbreed} and \code{pairs}.
}
\seealso{\code{\link{hap_pairs}}, \code{\link{hap_surv}}, \code{\link{plot.hap_freq}},
  \code{\link{hap-generics}} (\code{coef}, \code{vcov}, \code{confint}, \code{tidy},
  \code{glance})}
\examples{
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
f <- hap_freq(p)
f
# all haplotypes rarer than 10\% share one parameter
hap_freq(p, rare = 0.1)
}
