\name{predict.hap_surv}
\alias{predict.hap_surv}
\alias{print.hap_prediction}
\alias{as.data.frame.hap_prediction}
\alias{plot.hap_prediction}
\title{Predictions for a given haplotype pair or dose}
\description{
For a \code{\link{hap_surv}} fit: the linear predictor \eqn{z(h)'\beta} and
relative risk \eqn{\exp(z(h)'\beta)}, the cumulative hazard
\eqn{\Lambda(t) = x(h)'A(t)\exp(z(h)'\beta)} and the survival curve
\eqn{S(t) = \exp(-\Lambda(t))} for new covariates and a given pair \eqn{h}.
For a \code{\link{hap_cif}} fit: the cumulative incidence of the cause
of interest (\code{\link{predict.hap_cif}}).  Pointwise confidence bands come
from the fit's influence terms (robust, including the uncertainty of
estimated frequencies) by the delta method.  The arguments follow
\code{predict.coxph} and \code{survfit}.
}
\usage{
\method{predict}{hap_surv}(object, newdata = NULL,
        type = c("lp", "risk", "survival", "cumhaz", "expected"), pair = NULL,
        dose = NULL, haplotype = object$args$haplotype, se.fit = FALSE,
        times = NULL, conf.level = 0.95, reference = c("zero", "sample"), ...)
\method{print}{hap_prediction}(x, digits = 4, ...)
\method{as.data.frame}{hap_prediction}(x, ...)
\method{plot}{hap_prediction}(x, bands = TRUE, col = NULL, lty = 1, xlab = "time",
     ylab = NULL, legend = TRUE, ...)
}
\arguments{
  \item{object}{a \code{hap_surv} or \code{hap_cif} fit (not a matched one).}
  \item{newdata}{a data frame with the covariates of the formula, one row per
    prediction (or a single row used for every pair).  May be omitted when the
    formula has no covariates.  For \code{hap_surv}, with \code{newdata},
    \code{pair} and \code{dose} all left out, the predictions are those of the
    rows the fit used (see Details).}
  \item{type}{\code{hap_surv}: \code{"lp"} (default), \code{"risk"},
    \code{"survival"}, \code{"cumhaz"} or, for the fitted rows only,
    \code{"expected"}; \code{hap_cif}: \code{"cif"}.}
  \item{reference}{for the fitted rows: \code{"zero"} (default, as with
    \code{newdata}) or \code{"sample"}, the linear predictor centred at its
    mean over the rows, as \code{predict.coxph}'s default.}
  \item{pair}{the haplotype pair: two haplotype labels, or a two-column
    character matrix with one pair per prediction (or a single pair used for
    every row of \code{newdata}).}
  \item{dose}{instead of \code{pair}: copy numbers 0, 1 or 2 of
    \code{haplotype}, one per prediction; dose 2 is the pair
    (\code{haplotype}, \code{haplotype}), 1 and 0 pair it with, or replace it
    by, the most frequent other haplotype.  Exact when the designs depend on
    the pair only through the dose of \code{haplotype}.}
  \item{haplotype}{label of the haplotype counted by \code{dose}; for
    \code{hap_surv} the fit's \code{haplotype} argument by default.}
  \item{se.fit}{\code{TRUE} for standard errors (and, for curves, pointwise
    bands).  A survival fit keeps the sums over persons of the influence
    terms that the curves' bands need (its \code{bands}, or its \code{iid}
    with \code{iid = TRUE}), read at the requested \code{times} only; a fit
    saved without them is fitted again with \code{iid = TRUE} (the estimates
    do not change).}
  \item{times}{times of the curves; by default the fit's jump times
    (\code{hap_surv}, starting at the time origin) or grid times
    (\code{hap_cif}).  Each time takes the value at the last fit time at or
    before it; for \code{hap_cif} see \code{\link{predict.hap_cif}}.}
  \item{conf.level}{level of the pointwise bands, in (0, 1); default 0.95.}
  \item{x}{a \code{hap_prediction} object (predicted curves).}
  \item{digits}{significant digits printed.}
  \item{bands}{\code{TRUE} (default) to draw the pointwise bands (dotted) when
    there are standard errors.}
  \item{col, lty}{colours and line types of the curves, recycled (default
    colours 1, 2, ...).}
  \item{xlab, ylab}{axis labels; \code{ylab} by default names the predicted
    quantity.}
  \item{legend}{\code{TRUE} (default) to label the curves when there are
    several.}
  \item{\dots}{\code{plot}: further graphical arguments (\code{main},
    \code{xlim}, \code{lwd}, ...) of \code{matplot}; unused otherwise.}
}
\details{
\strong{The rows of the fit.} Without \code{newdata}, \code{pair} and
\code{dose}, \code{predict} gives one value per row of \code{data} the fit
used (after \code{subset} and \code{na.action}), named by the row names, as
\code{predict.coxph} does.  A person's pair is not observed, so the linear
predictor is the mean of \eqn{z(h)'\beta} over the person's compatible pairs
weighed by their probabilities under the fitted frequencies (and
\code{inbreed}), and the relative risk the mean of \eqn{\exp(z(h)'\beta)}; with
known pairs these are \code{predict.coxph}'s.  \code{"expected"} is each
person's expected number of events, the events less the martingale residual
(one value per row with one row per person, else one per person).

The linear predictor is not centred (\code{predict.coxph(..., reference =
"zero")}).  The standard error of the relative risk is the delta-method one,
\eqn{\exp(z'\beta)\,se(z'\beta)}.  Bands of the survival curve are formed on
the log scale, \eqn{S(t)\exp(\mp q\, se(\Lambda(t)))}, as \code{survfit}'s
default \code{conf.type = "log"}; those of the cumulative hazard and of the
incidence are plain and kept within their range.  With known pairs and
\eqn{x(h) = 1}, the survival curve is \code{survfit(coxph(..., ties =
"breslow"), newdata)}, and the incidence of an intercept-only \code{hap_cif} fit
is the Aalen-Johansen estimate (\code{cmprsk::cuminc}).
}
\value{
For \code{type = "lp"} or \code{"risk"}: a named vector of predictions, or
with \code{se.fit = TRUE} a list with \code{fit} and \code{se.fit}.  For curves:
an object of class \code{"hap_prediction"}, a list with \code{type}
(\code{"survival"}, \code{"cumhaz"} or \code{"cif"}), \code{time},
\code{estimate} (matrix, times x predictions, columns named by the pair or
dose), \code{conf.level} and, with standard errors, \code{std.err} (of the
cumulative hazard for survival curves, as \code{survfit}), \code{lower} and
\code{upper}.  \code{as.data.frame} gives one row per time and curve;
\code{plot} draws the curves and returns \code{x} invisibly.
}
\seealso{\code{\link{hap_surv}}, \code{\link{hap_cif}}, \code{\link{survfit.hap_surv}},
  \code{\link[survival]{survfit.coxph}}, \code{\link[survival]{predict.coxph}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 0, iid = TRUE)
predict(fit, data.frame(age = c(0, 10)), dose = 1, type = "risk", se.fit = TRUE)
curves <- predict(fit, data.frame(age = 0), type = "survival", dose = 0:2,
                  se.fit = TRUE)
plot(curves, main = "Survival by dose of G-T-A-T, age 50")

risk <- hap_additive(p, "G-T-A-T")
cf <- hap_cif(cbind(time, cause) ~ 1, d, p, id = "id", link = "proportional",
              xdesign = function(x, h) c(baseline = 1),
              zdesign = function(x, h) risk(x, h), resample = 0)
plot(predict(cf, dose = 0:2, haplotype = "G-T-A-T"))
}
