\name{plot.hap_surv}
\alias{plot.hap_surv}
\alias{print.hap_surv}
\alias{summary.hap_surv}
\alias{print.summary.hap_surv}
\alias{coef.hap_surv}
\alias{vcov.hap_surv}
\title{Methods for haplotype survival fits}
\description{
Print, summarise, extract and plot a \code{\link{hap_surv}} fit.
}
\usage{
\method{plot}{hap_surv}(x, which = c("cumulative", "score"), paths = 20, ...)
\method{print}{hap_surv}(x, digits = 4, ...)
\method{summary}{hap_surv}(object, ...)
\method{print}{summary.hap_surv}(x, digits = 4, ...)
\method{coef}{hap_surv}(object, ...)
\method{vcov}{hap_surv}(object, type = c("robust", "sandwich", "inverse"), all = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{hap_surv} fit (or its summary).}
  \item{which}{\code{"cumulative"}: each cumulative coefficient \eqn{A(t)} with
    95\% pointwise bands; \code{"score"}: the score process of each \eqn{\beta}
    (black) with resampled processes under the null (grey).}
  \item{paths}{number of resampled score processes drawn (at most 49).}
  \item{digits}{digits printed.}
  \item{type}{\code{"robust"}: from the per-person influence terms;
    \code{"sandwich"}: from the jump-time terms; \code{"inverse"}: the inverse
    of the information of the last step.}
  \item{all}{\code{TRUE} for the variance of all parameters (\eqn{\beta} and the
    frequency parameters), \code{FALSE} for \eqn{\beta} only.}
  \item{\dots}{passed to the plotting functions; unused otherwise.}
}
\value{
\code{coef}: the \eqn{\beta} estimates; \code{vcov}: a variance matrix;
\code{summary}: an object whose print shows the coefficients, the frequencies
and the tests; \code{plot} and \code{print}: \code{x}, invisibly.
}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 50)
coef(fit)
sqrt(diag(vcov(fit)))
plot(fit)
}
