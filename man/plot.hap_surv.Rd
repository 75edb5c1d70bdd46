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
\method{summary}{hap_surv}(object, global = TRUE, conf.level = 0.95, ...)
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
  \item{global}{\code{TRUE} (default) to add the global Wald and score tests
    of the haplotype terms (\code{\link{hap_global_test}}, robust variances;
    the score test fits the model again without them).}
  \item{conf.level}{level of the confidence intervals of the haplotype table,
    in (0, 1); default 0.95.}
  \item{type}{\code{"robust"}: from the per-person influence terms;
    \code{"sandwich"}: from the jump-time terms; \code{"inverse"}: the inverse
    of the information of the last step (the model-based variance).
    Parameters whose variance cannot be estimated (zero or negative on the
    diagonal) have \code{NA} rows and columns, never 0.}
  \item{all}{\code{TRUE} for the variance of all parameters (\eqn{\beta} and the
    frequency parameters), \code{FALSE} for \eqn{\beta} only.}
  \item{\dots}{graphical arguments (\code{main}, \code{xlab}, \code{ylab},
    \code{col}, ...), which replace the defaults of every panel (a vector
    \code{main}, \code{xlab} or \code{ylab} gives one element per panel);
    unused otherwise.}
}
\value{
\code{coef}: the \eqn{\beta} estimates; \code{vcov}: a variance matrix;
\code{summary}: an object of class \code{"summary.hap_surv"} whose print shows
the coefficients; \code{haplotypes}, a table of the terms coded by
\code{\link{hap_additive}} (and its kin) or \code{\link{hap_all}} with haplotype,
term, frequency, hazard ratio, lower and upper limits and p-value (with a
reference row when every other haplotype has a term; \code{NULL} without such
terms); \code{global}, the global tests (\code{NULL} without haplotype terms or
with \code{global = FALSE}); the frequencies and the supremum tests; \code{plot} and \code{print}: \code{x}, invisibly.
}
\seealso{\code{\link{hap_surv}}, \code{\link{predict.hap_surv}},
  \code{\link{hap_global_test}}, \code{\link{hap-generics}}}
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
