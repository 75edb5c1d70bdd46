\name{plot.hap_cif}
\alias{plot.hap_cif}
\alias{print.hap_cif}
\alias{summary.hap_cif}
\alias{print.summary.hap_cif}
\alias{coef.hap_cif}
\alias{vcov.hap_cif}
\title{Methods for cumulative incidence fits}
\description{
  Printing, summaries, coefficients, variances and plots of a fit made by
  \code{\link{hap_cif}}.
}
\usage{
\method{print}{hap_cif}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{hap_cif}(object, global = TRUE, conf.level = 0.95, ...)
\method{print}{summary.hap_cif}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{hap_cif}(object, type = NULL, ...)
\method{vcov}{hap_cif}(object, type = NULL, time = NULL, ...)
\method{plot}{hap_cif}(x, type = c("coef", "test"), which = NULL, ...)
}
\arguments{
  \item{x, object}{a fit of \code{hap_cif()} (or its summary).}
  \item{digits}{significant digits printed.}
  \item{global}{\code{TRUE} (default) to add the global Wald and score tests
    of the constant haplotype effects (\code{\link{hap_global_test}}, robust
    variances; the score test fits the model again without them).}
  \item{conf.level}{level of the confidence intervals of the haplotype table,
    in (0, 1); default 0.95.}
  \item{type}{for \code{coef} and \code{vcov}: \code{"time-varying"} or
    \code{"constant"}; by default the constant effects when the fit has
    them, else the time-varying ones.  For \code{plot}: \code{"coef"}, the
    coefficients over time with 95\% pointwise bands, or \code{"test"}, the
    observed test process (black) with up to 50 resampled ones (grey) and
    the p-value of the supremum test in the title.}
  \item{time}{for \code{vcov} of the time-varying effects: the covariance at
    the grid time nearest to \code{time} (by default the last).}
  \item{which}{indices of the coefficients to plot (by default all).}
  \item{\dots}{further arguments of the base graphics calls (\code{plot}),
    ignored otherwise.}
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly.  \code{summary}
  returns an object of class \code{"summary.hap_cif"} with tables of the
  time-varying effects at ten grid times, of the constant effects (estimate,
  standard error, z, p, time power) and of the tests (time-constant fit and
  p-values); \code{haplotypes}, a table of the constant effects coded by
  \code{\link{hap_additive}} or \code{\link{hap_all}} (haplotype, term,
  frequency, estimate, lower, upper, p.value; \code{NULL} without such
  terms); and \code{global}, the global tests (\code{NULL} without constant
  haplotype effects or with \code{global = FALSE}).  \code{coef} returns the named constant effects or the matrix
  grid times x coefficients; \code{vcov} the robust covariance matrix of the
  constant effects, or of the time-varying ones at one grid time, from the
  cluster influence terms.
}
\seealso{\code{\link{hap_cif}}.}
\examples{
data(hapsurv)
pairs <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
risk <- hap_additive(pairs, "G-T-A-T")
fit <- hap_cif(cbind(time, cause) ~ age, hapsurv, pairs, id = "id",
               xdesign = function(x, h) c(baseline = 1, risk(x, h)), resample = 100)
summary(fit)
head(coef(fit))
vcov(fit, time = 5)
plot(fit, which = 2)
plot(fit, type = "test")
}
