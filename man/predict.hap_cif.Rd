\name{predict.hap_cif}
\alias{predict.hap_cif}
\alias{augment.hap_cif}
\title{Predicted cumulative incidence of a competing-risks fit}
\description{
For a \code{\link{hap_cif}} fit: the cumulative incidence \eqn{F(t \mid x, h)}
of the cause of interest for new covariates and a given haplotype pair (or
dose), with pointwise bands; and \code{augment}, each fitted person's
incidence at one time, mixed over the person's compatible pairs as the fit
weighs them, with the residual of the fit's estimating equation.
}
\usage{
\method{predict}{hap_cif}(object, newdata = NULL, type = "cif", pair = NULL,
        dose = NULL, haplotype = object$args$haplotype, se.fit = TRUE,
        times = NULL, conf.level = 0.95, ...)
\method{augment}{hap_cif}(x, data = NULL, newdata = NULL, time = NULL, ...)
}
\arguments{
  \item{object, x}{a \code{hap_cif} fit (not a matched one for
    \code{predict}).}
  \item{newdata}{\code{predict}: a data frame with the covariates of the
    formula, one row per prediction (or a single row used for every pair);
    may be omitted when the formula has no covariates.  \code{augment} takes
    none: a person's incidence needs their list of pairs.}
  \item{type}{\code{"cif"}.}
  \item{pair, dose}{the haplotype pair (two labels, or a two-column matrix
    of labels, one pair per prediction), or instead copy numbers 0, 1 or 2 of
    \code{haplotype}, as in \code{\link{predict.hap_surv}}.}
  \item{haplotype}{label of the haplotype counted by \code{dose}; the fit's
    \code{haplotype} argument by default.}
  \item{se.fit}{\code{TRUE} (default) for standard errors and pointwise
    bands.}
  \item{times}{times of the curves; by default the grid times.  Each time
    takes the value at the last grid time at or before it, and a time before
    the first event of the cause the incidence 0 (as
    \code{cmprsk::cuminc}).  When the grid skips event times of the cause
    before a requested time (a thinned default grid, or one given as
    \code{times} to \code{hap_cif}), the value is the one at the previous grid
    time, not the estimate at that time, and a message says so once per call;
    a time before a grid that starts after the first event gets \code{NA},
    with a warning.  \code{hap_cif(..., times = "events")} fits every event
    time.}
  \item{conf.level}{level of the pointwise bands, in (0, 1); default 0.95.}
  \item{data}{\code{augment}: the rows of the fit's data it used, after
    \code{subset} and \code{na.action} (default), or a data frame with the
    same rows to which the columns are added.}
  \item{time}{\code{augment}: one time; by default the last grid time.}
  \item{\dots}{unused.}
}
\details{
The standard error of the incidence is the delta-method one,
\eqn{\partial F / \partial \eta \cdot se(\eta)}, where \eqn{se(\eta)} of the
linear part \eqn{x(h)'b(t) + t^p z(h)'\gamma} comes from the per-cluster
influence terms of the fit (robust, including the uncertainty of estimated
frequencies).  The influence terms at the requested grid times are
contracted with the design rows of all predictions in one matrix product,
so the work and memory grow with grid times x clusters x predictions.
Bands are plain and kept within [0, 1].  With known pairs and \eqn{x(h) =
1}, the incidence of the additive fit on its default grid is the
Aalen-Johansen estimate (\code{cmprsk::cuminc}) at every time.
}
\value{
\code{predict}: an object of class \code{"hap_prediction"} (see
\code{\link{predict.hap_surv}}) with \code{type = "cif"}, \code{time},
\code{estimate} (times x predictions) and, with standard errors,
\code{std.err}, \code{lower} and \code{upper}.  \code{augment}: \code{data}
with the columns \code{.fitted}, the person's incidence \eqn{F_i(t)}, and
\code{.resid}, \eqn{\Delta_i(t)/G_i - F_i(t)} (\eqn{\Delta_i(t)} = 1 when the
person failed from the cause by \code{time}, \eqn{G_i} the censoring weight,
floored at 0.001 as in the fit); a tibble when the \pkg{tibble} package is
installed.
}
\seealso{\code{\link{hap_cif}}, \code{\link{predict.hap_surv}},
  \code{\link{hap-generics}}}
\examples{
data(hapsurv)
d <- hapsurv[1:150, ]
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
cf <- hap_cif(cbind(time, cause) ~ age, d, p, id = "id", haplotype = "G-T-A-T",
              resample = 0)
curves <- predict(cf, data.frame(age = 50), dose = 0:2)
plot(curves, main = "Cumulative incidence of cause 1 by dose of G-T-A-T, age 50")
head(augment(cf, time = 5))
}
