\name{survfit.hap_surv}
\alias{survfit.hap_surv}
\title{Survival curves of a haplotype survival fit as a survfit object}
\description{
The predicted survival curves \eqn{S(t) = \exp(-x(h)'A(t)\exp(z(h)'\beta))} of
\code{\link[=predict.hap_surv]{predict}} for given covariates and pairs (or
doses), at every distinct follow-up time of the data, returned as a
\code{survfit} object so that the survival package's \code{plot},
\code{summary(times = )}, \code{quantile} and \code{print} work on them.
Without \code{newdata}, \code{pair} and \code{dose}: the baseline curve
\eqn{\exp(-A(t))}, the curve of \eqn{z = 0} (every covariate 0, no copy of a
coded haplotype), when \eqn{x(h)} is the baseline alone.
}
\usage{
\method{survfit}{hap_surv}(formula, newdata = NULL, pair = NULL, dose = NULL,
        haplotype = formula$args$haplotype, conf.int = 0.95, se.fit = TRUE, ...)
}
\arguments{
  \item{formula}{a \code{\link{hap_surv}} fit (not a matched one); the name
    is that of the generic.}
  \item{newdata, pair, dose, haplotype}{the covariates and pairs of the
    curves, as for \code{\link{predict.hap_surv}}.}
  \item{conf.int}{level of the pointwise bands, in (0, 1); default 0.95.}
  \item{se.fit}{\code{TRUE} (default) for standard errors and bands.}
  \item{\dots}{unused.}
}
\details{
The bands are formed on the log scale (\code{conf.type = "log"}) from the
robust standard errors of the cumulative hazard: the per-person influence
terms of \eqn{A(t)}, \eqn{\beta} and the frequencies, as \code{predict}
gives them (a fit made without \code{iid = TRUE} is fitted again for them).
With known pairs and \eqn{x(h) = 1} the curves, numbers at risk, events and
censorings are those of \code{survfit(coxph(..., ties = "breslow"),
newdata)}; the bands are the infinitesimal-jackknife ones, whereas
\code{survfit} of a \code{coxph} fit with a robust variance combines the
model-based variance of the baseline hazard with the robust variance of
\eqn{\beta}: the two differ by a few percent.
}
\value{
An object of class \code{"survfit"} with \code{n}, \code{time},
\code{n.risk}, \code{n.event}, \code{n.censor}, \code{surv}, \code{cumhaz}
(matrices, times x curves, with several curves) and, with \code{se.fit},
\code{std.err} and \code{std.chaz} (of the cumulative hazard), \code{lower},
\code{upper}, \code{conf.type} and \code{conf.int}.
}
\seealso{\code{\link{predict.hap_surv}}, \code{\link[survival]{survfit.coxph}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 0, iid = TRUE)
curves <- survfit(fit, newdata = data.frame(age = 0), dose = 0:2)
summary(curves, times = c(1, 3, 5))
quantile(curves, 0.5)
plot(curves, col = 1:3, conf.int = TRUE)
plot(survfit(fit))   # the baseline
}
