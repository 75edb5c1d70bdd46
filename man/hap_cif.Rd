\name{hap_cif}
\alias{hap_cif}
\title{Cumulative incidence regression with unobserved haplotype pairs}
\description{
  Regression for the cumulative incidence of one cause of failure among
  competing causes when one covariate, the person's haplotype pair, is known
  only up to the list of pairs compatible with the genotype.  Each pair is
  weighted by the product of its two haplotype frequencies.  Effects of a
  design \eqn{x(h)} vary freely over a grid of times; an optional second
  design \eqn{z(h)} has constant effects.  Censoring enters through
  inverse-probability-of-censoring weights.  Matched donor/patient couples,
  who share one list of pairs and each carry one pair of it, are fitted with
  \code{matched = TRUE}.
}
\usage{
hap_cif(formula, data, pairs, id = NULL, cause = 1, cens_code = 0, xdesign,
        zdesign = NULL, tpow = NULL, times = NULL,
        link = c("additive", "proportional"), matched = FALSE,
        cluster = NULL, freq = NULL, Gcens = NULL, nsim = 500,
        maxiter = 100, start = NULL, trace = 0)
}
\arguments{
  \item{formula}{a formula \code{cbind(time, cause) ~ covariates}, with
    numeric cause codes, or \code{survival::Surv(time, event) ~ covariates}
    with a factor \code{event} whose first level means censored.  The
    right-hand side gives the covariate row \code{x} handed to the design
    functions (\code{~ 1} for none).  \code{cluster(v)} on the right-hand
    side gives the clusters, as the \code{cluster} argument does;
    \code{strata()} (no stratified form of this fit), \code{offset()},
    \code{frailty()}, \code{tt()}, \code{pspline()} and \code{ridge()} are
    refused.}
  \item{data}{a data frame with one row per person (per couple when
    \code{matched}), matched to the persons of \code{pairs} by \code{id} or,
    without it, by the row names of \code{data}; never by position.}
  \item{pairs}{the haplotype pairs, from \code{hap_pairs()}: the typing
    enters only through each person's (couple's) list of compatible pairs,
    which phase ambiguity, missing alleles and untyped loci make longer (see
    \sQuote{How typing ambiguity enters} in \code{\link{hap_pairs}}).}
  \item{id}{optional person ids of the rows of \code{data} (a vector or the
    name of a column), matched to \code{pairs$persons}.  Vectors given for
    \code{cluster} and \code{Gcens} follow the rows of \code{data}.}
  \item{cause}{the cause of interest: a cause code, or a level of the
    \code{Surv} event.}
  \item{cens_code}{the cause code that means censored (for a
    \code{cbind} response).}
  \item{xdesign}{the design of the time-varying effects: a function
    \code{function(x, h)} (or \code{function(x, hd, hp)} when \code{matched})
    returning one numeric row.  \code{x} is the person's covariate row with
    its names, \code{h} the pair as two 0-based haplotype numbers (haplotype
    \code{k} is \code{pairs$haplotypes[k + 1]}); \code{hd} and \code{hp} are
    the donor's and the patient's pairs.  \code{hap_additive()} and its kin
    and \code{\link{hap_mismatch}} build the usual codings.  Name the values
    to name the coefficients.  A column that is zero or a linear combination
    of the others over every (person, pair) is refused with its name, and so
    is a \code{zdesign} column in the span of \code{xdesign}.}
  \item{zdesign}{optional design of constant effects, a function of the same
    form; giving it selects the semiparametric fit.}
  \item{tpow}{time powers of the constant effects, one per value of
    \code{zdesign} (or one for all): the contribution of \eqn{z_l(h)} at time
    \eqn{t} is \eqn{\gamma_l z_l(h) t^{p_l}}.  By default 1 under the
    additive link and 0 under the proportional one.}
  \item{times}{the grid of times, increasing, from the first event of the
    cause of interest to the last observed time.  By default the distinct
    event times of the cause from the one by which a tenth of its events
    have occurred (earlier ones carry too few events), at most 50 of them
    spread evenly.}
  \item{link}{\code{"additive"}: \eqn{F(t \mid h) = 1 - \exp(-x(h)^\top
    b(t) - t z(h)^\top\gamma)}; \code{"proportional"}: \eqn{F(t \mid h) = 1 -
    \exp(-\exp(x(h)^\top b(t) + z(h)^\top\gamma))} (codes 1 and 2).}
  \item{matched}{\code{TRUE} for donor/patient couples.}
  \item{cluster}{clusters of persons for the robust variances and the
    resampling: a vector or the name of a column of \code{data}; by default
    each person is a cluster.}
  \item{freq}{haplotype frequencies: \code{NULL} to estimate them with
    \code{hap_freq(pairs)}, a fit of \code{hap_freq()}, or a numeric vector
    of fixed frequencies in the order of \code{pairs$haplotypes} (or named
    by haplotype).  With estimated frequencies the per-person influence terms
    of the frequency parameters, summed per cluster, enter the variances.}
  \item{Gcens}{optional censoring-survival weights, one per person in
    (0, 1]; by default the Kaplan-Meier estimate of the censoring
    distribution just before each person's time (see Details).}
  \item{nsim}{number of resampling replicates plus one; 1 runs no tests.}
  \item{maxiter}{at most this many iterations: per grid time for the
    time-varying fit, in total for the semiparametric one.}
  \item{start}{starting values of \eqn{b}, one per value of
    \code{xdesign}.  By default 0, and for a design column equal to 1 the
    link's value of the crude weighted incidence at the first grid time.  Or a
    list with \code{A}, a matrix of starting values of \eqn{b(t)} at every
    grid time (grid times x columns of \eqn{x(h)}), and optionally
    \code{gamma}, starting constant effects (one per column of
    \eqn{z(h)}); the global score test (\code{\link{hap_global_test}}) starts
    the full model this way from the fit without the tested terms.}
  \item{trace}{trace level of the fitting routine (0: silent).}
}
\details{
  At every grid time \eqn{t} the fit solves \eqn{\sum_i D_i(b)\{\Delta_i(t)
  / G_i - F_i(t)\} = 0}, where \eqn{\Delta_i(t)} is 1 when person \eqn{i}
  failed from the cause of interest by \eqn{t}, \eqn{F_i} is the
  frequency-weighted average of \eqn{F(t \mid h)} over the person's pairs and
  \eqn{D_i} its derivative.  \eqn{G_i = \hat G(T_i-)} is the Kaplan-Meier
  estimate of the censoring survival just before the person's time.  At a
  time with both events and censorings the censorings come after the
  events (whoever has an event at \eqn{t} has left the censoring risk set),
  so the intercept-only additive fit, \code{xdesign = function(x, h) 1},
  reproduces the Aalen-Johansen estimate (\code{cmprsk::cuminc}) also on
  data with ties.  Robust variances come from per-cluster influence terms.

  The resampling tests multiply the cluster influence terms by standard
  normal draws (\code{nsim - 1} replicates).  For each coefficient they
  give: \code{significance}, the supremum over the grid of
  \eqn{|b(t)|/se(t)} (no effect at any time); \code{sup_constant} and
  \code{int_constant}, the supremum and the time-integrated square of the
  difference between \eqn{b(t)} and its time-constant form, \eqn{\beta t}
  under the additive link and \eqn{\beta} under the proportional one.  A
  p-value is the share of replicates at least as large as the observed
  statistic.  The first grid time does not enter the tests.  A coefficient
  with a zero variance at a grid time that enters them (a singular design
  there) gets no p-values (\code{NA}).
}
\value{
  An object of class \code{"hap_cif"}, a list with
  \item{times}{the grid.}
  \item{coefficients, se, var}{grid times x coefficients: \eqn{b(t)}, its
    robust standard error and variance.}
  \item{iid}{array grid times x coefficients x clusters of influence terms.}
  \item{gamma, vcov_gamma, iid_gamma, tpow}{the constant effects, their
    robust variance, influence terms and time powers (semiparametric fit).}
  \item{tests}{with \code{statistic} and \code{p.value}, coefficients x
    (\code{significance}, \code{sup_constant}, \code{int_constant}).}
  \item{constant}{the time-constant fit \eqn{\beta} of each coefficient.}
  \item{process, sim_process}{the observed test process (grid times x
    coefficients) and up to 50 resampled ones.}
  \item{score, score_gamma, converged}{the score of \eqn{b(t)} at each grid
    time (for the time-varying fit, at its last iteration), the score of the
    constant effects, and whether they were next to zero (1e-5 per person);
    a fit that did not converge gives a warning.}
  \item{Gcens, cluster, freq, freq_fixed, freq_fit, start, link, cause,
    matched, entry, n, nclust, nsim, call}{the inputs as used.}
  \item{args, design_fun}{the evaluated arguments of the call (used to fit
    the model again, for the global score test and the predictions) and the
    design functions \code{x} and \code{z}.}
  Methods: \code{\link[=print.hap_cif]{print}}, \code{summary}, \code{coef},
  \code{vcov}, \code{plot}, \code{\link[=predict.hap_cif]{predict}},
  \code{\link[=anova.hap_cif]{anova}}, and \code{nobs}, \code{confint},
  \code{residuals}, \code{tidy}, \code{glance} (\code{\link{hap-generics}}).
}
\seealso{\code{\link{hap_mismatch}} for matched designs, \code{\link{hapmatch}},
  \code{\link{plot.hap_cif}}, \code{\link{predict.hap_cif}},
  \code{\link{hap_global_test}}, \code{\link{hap_all}}, \code{\link{hap_scan}}.}
\examples{
data(hapsurv)
pairs <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
risk <- hap_additive(pairs, "G-T-A-T")

# time-varying effects of the risk haplotype dose and of age on the
# incidence of cause 1 (cause 2 competes, 0 is censored)
fit <- hap_cif(cbind(time, cause) ~ age, hapsurv, pairs, id = "id", cause = 1,
               xdesign = function(x, h) c(baseline = 1, risk(x, h),
                                          age = (x[["age"]] - 50) / 10),
               nsim = 100)
fit
plot(fit)

# constant effects on the proportional scale, time-varying baseline
fit2 <- hap_cif(cbind(time, cause) ~ age, hapsurv, pairs, id = "id",
                link = "proportional",
                xdesign = function(x, h) c(baseline = 1),
                zdesign = function(x, h) c(risk(x, h), age = (x[["age"]] - 50) / 10),
                freq = fit$freq, nsim = 1)
summary(fit2)

# matched couples share one genotype list, donor and patient each carrying
# one pair of it: a pair mismatch and the patient's copies of G-T-A-C
data(hapmatch)
pm <- hap_pairs(hapmatch[, grep("^snp", names(hapmatch))], id = hapmatch$couple)
mis <- hap_mismatch(pm)
pdose <- hap_additive(pm, "G-T-A-C")
fit3 <- hap_cif(cbind(time, cause) ~ 1, hapmatch, pm, id = "couple", matched = TRUE,
                xdesign = function(x, hd, hp) c(baseline = 1, mis(x, hd, hp),
                                                pdose(x, hp)),
                nsim = 100)
fit3
}
\keyword{regression}
\keyword{survival}
