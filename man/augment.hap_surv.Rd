\name{augment.hap_surv}
\alias{augment.hap_surv}
\title{Rows of the data with their predictions and residuals}
\description{
As \code{augment} of the \pkg{broom} package for a \code{coxph} fit: the rows
of the data a \code{\link{hap_surv}} fit used, with the prediction of each row
(\code{.fitted}, and \code{.se.fit} when asked) and, when the fit has one row
per person, the person's residual (\code{.resid}); or \code{newdata} with its
predictions.  A tibble when the \pkg{tibble} package is installed, else a data
frame.
}
\usage{
\method{augment}{hap_surv}(x, data = NULL, newdata = NULL,
        type.predict = c("lp", "risk", "expected"),
        type.residuals = c("martingale", "dfbeta"), se_fit = FALSE, ...)
}
\arguments{
  \item{x}{a \code{hap_surv} fit (not a matched one).}
  \item{data}{the rows the fit used (after \code{subset} and \code{na.action});
    by default taken from the fit.}
  \item{newdata}{new covariate rows; the pairs or doses are then given in
    \code{\dots} (\code{pair}, \code{dose}, \code{haplotype}), as for
    \code{\link{predict.hap_surv}}.}
  \item{type.predict}{\code{"lp"} (default, not centred), \code{"risk"} or,
    for the fitted rows, \code{"expected"} (see \code{\link{predict.hap_surv}}).}
  \item{type.residuals}{\code{"martingale"} (default) or \code{"dfbeta"} (one
    column per coefficient, in a matrix column).}
  \item{se_fit}{\code{TRUE} to add \code{.se.fit}.}
  \item{\dots}{passed to \code{predict} with \code{newdata}.}
}
\value{\code{data} (or \code{newdata}) with the columns \code{.fitted},
  \code{.se.fit} (with \code{se_fit}) and \code{.resid}.}
\seealso{\code{\link{predict.hap_surv}}, \code{\link{hap-generics}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 0)
head(augment(fit))
augment(fit, newdata = data.frame(age = c(-10, 10)), dose = 1, se_fit = TRUE)
}
