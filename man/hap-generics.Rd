\name{hap-generics}
\alias{hap-generics}
\alias{nobs.hap_surv}
\alias{nobs.hap_cif}
\alias{nobs.hap_freq}
\alias{confint.hap_surv}
\alias{confint.hap_cif}
\alias{confint.hap_freq}
\alias{coef.hap_freq}
\alias{vcov.hap_freq}
\alias{residuals.hap_surv}
\alias{residuals.hap_cif}
\alias{residuals.hap_freq}
\alias{tidy.hap_surv}
\alias{tidy.hap_cif}
\alias{tidy.hap_freq}
\alias{glance.hap_surv}
\alias{glance.hap_cif}
\alias{glance.hap_freq}
\title{Standard generics for survival, competing-risks and frequency fits}
\description{
\code{nobs}, \code{confint}, \code{residuals}, and \code{tidy} and
\code{glance} (of the \pkg{generics} package, so that they work with or without
\pkg{broom}) for \code{\link{hap_surv}}, \code{\link{hap_cif}} and
\code{\link{hap_freq}} fits; \code{coef} and \code{vcov} for frequency fits.
Confidence intervals are Wald intervals on the robust standard errors.
}
\usage{
\method{nobs}{hap_surv}(object, ...)
\method{nobs}{hap_cif}(object, ...)
\method{nobs}{hap_freq}(object, ...)
\method{confint}{hap_surv}(object, parm = NULL, level = 0.95, ...)
\method{confint}{hap_cif}(object, parm = NULL, level = 0.95, type = NULL, time = NULL, ...)
\method{confint}{hap_freq}(object, parm = NULL, level = 0.95, ...)
\method{coef}{hap_freq}(object, ...)
\method{vcov}{hap_freq}(object, type = c("robust", "inverse"), ...)
\method{residuals}{hap_surv}(object, type = c("martingale", "dfbeta"), ...)
\method{residuals}{hap_cif}(object, type = "dfbeta", ...)
\method{residuals}{hap_freq}(object, ...)
\method{tidy}{hap_surv}(x, conf.int = FALSE, conf.level = 0.95, exponentiate = FALSE, ...)
\method{tidy}{hap_cif}(x, conf.int = FALSE, conf.level = 0.95, type = NULL, ...)
\method{tidy}{hap_freq}(x, conf.int = FALSE, conf.level = 0.95, ...)
\method{glance}{hap_surv}(x, ...)
\method{glance}{hap_cif}(x, ...)
\method{glance}{hap_freq}(x, ...)
}
\arguments{
  \item{object, x}{a fit of \code{hap_surv}, \code{hap_cif} or \code{hap_freq}.}
  \item{parm}{\code{NULL} (default: all) or names or numbers of the
    coefficients (haplotypes, for frequency fits).}
  \item{level, conf.level}{confidence level in (0, 1); default 0.95.}
  \item{type}{\code{vcov} of \code{hap_freq}: \code{"robust"} (default, from
    the per-person scores) or \code{"inverse"} (the inverse of the
    information).  \code{confint}, \code{tidy} of \code{hap_cif}: \code{"constant"}
    or \code{"time-varying"} effects, by default the constant ones when the fit
    has them.  \code{residuals} of \code{hap_surv}: \code{"martingale"}
    (default) or \code{"dfbeta"}; of \code{hap_cif}: \code{"dfbeta"}.}
  \item{time}{\code{confint} of time-varying effects: the grid time nearest to
    it (default the last).}
  \item{conf.int}{\code{TRUE} to add the columns \code{conf.low} and
    \code{conf.high}.}
  \item{exponentiate}{\code{TRUE} for hazard ratios (estimate and interval
    exponentiated; standard error and p-value unchanged).}
  \item{\dots}{unused.}
}
\details{
\strong{Residuals.} Survival fits: \code{"martingale"}, per person
\eqn{N_i(\tau) - \Lambda_i(\tau)}, the compensator mixed over the person's
pairs with the weights the fit gives them at each jump time (with known pairs,
\code{residuals(coxph_fit, "martingale")}); \code{"dfbeta"}, each person's
influence term of \eqn{\beta} (their crossproduct is the robust variance; with
known pairs, \code{residuals(coxph_fit, "dfbeta")}).  A fit made without them
is fitted again to get them; its estimates do not change.  Competing-risks
fits: \code{"dfbeta"}, the per-cluster influence terms of the constant effects;
a fit with time-varying effects only has none (an error says so; their
influence terms over time are in \code{$iid}).  Frequency fits have no
residuals (an error says so; the influence terms of the log-odds parameters
are in \code{$iid}).
}
\value{
\code{nobs}: the number of persons (couples for matched fits).
\code{confint}: a matrix with one row per coefficient and the lower and upper
limits.  \code{coef.hap_freq}: the frequencies; \code{vcov.hap_freq}: their
delta-method robust (or inverse-information) variance matrix, \code{NA} for
the haplotypes whose variance cannot be estimated, never 0; a fit made with
\code{se = FALSE} has none (an error says so).  \code{residuals}: a named vector
(martingale) or a matrix with one row per person or cluster and one column per
coefficient (dfbeta).  \code{tidy}: a data frame with \code{term} (or
\code{haplotype}), \code{estimate}, \code{std.error} (robust), for
\code{hap_surv} also \code{std.error.model} (the model-based standard error,
\code{coxph}'s \code{se(coef)}), and, for regression fits, \code{statistic}
(z, robust) and \code{p.value}; for time-varying effects also
\code{time}, one row per grid time and coefficient (a tibble for \code{hap_cif}
when the \pkg{tibble} package is installed; \code{augment} of \code{hap_cif}:
\code{\link{augment.hap_cif}}).  \code{glance}: a one-row
data frame: for \code{hap_surv} \code{nobs}, \code{nrecords}, \code{nevent},
\code{converged} and the robust Wald global test of the haplotype terms
(\code{statistic.wald}, \code{df.wald}, \code{p.value.wald}; \code{NA}
without such terms); for \code{hap_cif} \code{nobs}, \code{nclusters},
\code{ntimes}, \code{converged} and the Wald test of the constant haplotype
effects; for \code{hap_freq} \code{nobs}, \code{nhaplotypes},
\code{nparameters} and \code{logLik}.
}
\seealso{\code{\link{hap_surv}}, \code{\link{hap_cif}}, \code{\link{hap_freq}},
  \code{\link{hap_global_test}}, \code{\link{plot.hap_freq}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 0)
nobs(fit)
confint(fit)
tidy(fit, conf.int = TRUE, exponentiate = TRUE)
glance(fit)
summary(residuals(fit))
hf <- hap_freq(p)
tidy(hf, conf.int = TRUE)
}
