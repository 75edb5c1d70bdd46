\name{hap_global_test}
\alias{hap_global_test}
\alias{print.hap_global_test}
\alias{anova.hap_surv}
\alias{anova.hap_cif}
\title{Global tests of no haplotype effect}
\description{
Wald and score tests that all haplotype terms of a \code{\link{hap_surv}} or
\code{\link{hap_cif}} fit (or a chosen set of terms) are zero.  The score test
fits the model without the tested terms and evaluates the score of the full
model there, so it asks whether the haplotypes explain anything beyond that
model without fitting their effects.  \code{summary()} of a fit shows both
tests with robust variances; \code{anova(fit)} tabulates them.
}
\usage{
hap_global_test(fit, terms = NULL, type = c("wald", "score"), variance = "robust")
\method{print}{hap_global_test}(x, digits = 4, ...)
\method{anova}{hap_surv}(object, ..., terms = NULL)
\method{anova}{hap_cif}(object, ..., terms = NULL)
}
\arguments{
  \item{fit, object}{a \code{hap_surv} or \code{hap_cif} fit.}
  \item{terms}{\code{NULL} (default): every haplotype term, that is every
    column of \code{zdesign} (for \code{hap_cif}: every constant effect)
    whose value changes with the pair for some covariate row of the data;
    or names or numbers of the tested terms.}
  \item{type}{one or both of \code{"wald"} and \code{"score"} (default both).}
  \item{variance}{one or both of \code{"robust"} (default; from the
    per-person or per-cluster influence terms, which carry the uncertainty of
    estimated frequencies) and \code{"model"} (the inverse information;
    survival fits only).}
  \item{x}{a \code{hap_global_test} result.}
  \item{digits}{significant digits printed.}
  \item{\dots}{\code{anova}: no other fit may be given (an error says so);
    \code{print}: unused.}
}
\details{
\strong{Wald}: \eqn{b' V^{-1} b} for the estimated tested coefficients \eqn{b}
and their variance \eqn{V}.

\strong{Score, survival fits}: the model without the tested terms is fitted
(their coefficients 0; without any other term of \code{zdesign}, the
frequencies take their genotype-only estimate, which is then also the joint
one); one iteration of the full model started there gives the score \eqn{U}
and the information \eqn{I}.  The model statistic is \eqn{U' I^{-1} U}; the
robust one weighs the one-step change \eqn{d = I^{-1} U} of the tested terms
by its robust variance, which is the efficient score of the tested terms over
its robust variance.  With known pairs and \eqn{x(h) = 1} these are Cox
regression's score test and its robust form; with unknown pairs and fixed
frequencies the score is the Cox score of the expected dose under the pair
probabilities.  When neither \code{xdesign} nor the terms kept at the null
depend on the pair (and the persons are not matched couples), the model
without the tested terms does not depend on the pairs: every listed pair of
a person has the same hazard there and weighs in by its prior
\eqn{f_a f_b}, and the frequencies take their genotype-only estimate.  Both
the null fit and the iteration are then fits with one pair per person whose
terms are each record's prior-weighted mean design: the same statistics at
about the cost of two fits with known pairs.

\strong{Score, competing-risks fits}: the tested terms must be constant
effects (\code{zdesign}); time-varying haplotype effects have the resampling
tests of \code{summary()}.  The fit without the tested terms gives the
starting values (time-varying coefficients at every grid time, other
constant effects) of one iteration of the full model; the one-step change of
the tested effects over its robust variance is the statistic.

Statistics are chi-square with as many degrees of freedom as tested terms;
a singular variance gives \code{NA}.
}
\value{
\code{hap_global_test}: a data frame of class \code{"hap_global_test"} with one
row per test and variance and the columns \code{test} (\code{"Wald"} or
\code{"score"}), \code{variance} (\code{"robust"} or \code{"model"}),
\code{statistic}, \code{df} and \code{p.value}; attribute \code{terms} names
the tested terms.  \code{anova}: a table of class \code{"anova"} with columns
\code{Df}, \code{Chisq} and \code{Pr(>Chisq)}, one row per test (survival
fits: both variances).  \code{print}: \code{x}, invisibly.
}
\seealso{\code{\link{hap_surv}}, \code{\link{hap_cif}}, \code{\link{hap_all}},
  \code{\link{hap_scan}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 0)
hap_global_test(fit, variance = c("robust", "model"))
anova(fit)
}
