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
hap_cif(formula, data, pairs, id = NULL, cause = 1, cens_code = 0,
        xdesign = NULL, zdesign = NULL, tpow = NULL, times = NULL,
        link = c("additive", "proportional"), matched = FALSE,
        cluster = NULL, freq = NULL, Gcens = NULL, resample = 500,
        maxiter = 100, start = NULL, trace = 0, haplotype = NULL,
        coding = c("additive", "dominant", "recessive"), nsim = NULL,
        subset = NULL, na.action = na.omit)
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
    the donor's and the patient's pairs.  By default the time-varying
    baseline alone, \code{function(x, h) c("(baseline)" = 1)}.
    \code{hap_additive()} and its kin
    and \code{\link{hap_mismatch}} build the usual codings.  Name the values
    to name the coefficients.  A column that is zero or a linear combination
    of the others over every (person, pair) is refused with its name, and so
    is a \code{zdesign} column in the span of \code{xdesign}.}
  \item{zdesign}{optional design of constant effects, a function of the same
    form; giving it selects the semiparametric fit.}
  \item{haplotype, coding}{instead of \code{zdesign}, as for
    \code{\link{hap_surv}}: the label of the haplotype whose constant effect
    is estimated (or \code{"all"} for every haplotype but the reference, see
    \code{\link{hap_all}}), coded by \code{coding} (copies,
    \code{"dominant"} or \code{"recessive"}); the constant-effect design is
    then the coded haplotype followed by the covariates of the formula, next
    to the time-varying \code{xdesign} (the baseline by default).  Not for
    matched couples.}
  \item{tpow}{time powers of the constant effects, one per value of
    \code{zdesign} (or one for all): the contribution of \eqn{z_l(h)} at time
    \eqn{t} is \eqn{\gamma_l z_l(h) t^{p_l}}.  By default 1 under the
    additive link and 0 under the proportional one.}
  \item{times}{the grid of times: \code{NULL} (default, see Details),
    \code{"events"} for every distinct event time of the cause of interest,
    or increasing times from the first event of the cause to the last
    observed time.}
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
  \item{resample}{number of resampling replicates of the tests (0: no
    tests), as for \code{hap_surv}.}
  \item{nsim}{deprecated: the number of replicates plus one
    (\code{resample = nsim - 1}), taken with a message.}
  \item{subset}{rows of \code{data} to use: a logical condition evaluated in
    \code{data} (as in \code{coxph}; \code{NA} counts as \code{FALSE}) or row
    numbers.  The pair list is cut to the persons selected, and vectors given
    for \code{id}, \code{cluster} and \code{Gcens} follow the rows.}
  \item{na.action}{\code{na.omit} (default): a person with a missing value in
    a variable of \code{formula} (response or covariate) is left out with
    their pair list; the rows left out are in \code{$na.action} (class
    \code{"omit"}, the persons in its attribute \code{"persons"}) and
    reported by \code{print}.  \code{na.fail}: a missing value is an error
    naming the variable and row.  A \code{hap_freq()} fit given as
    \code{freq} must be of the persons kept: the persons it has beyond them
    carry part of the uncertainty of its frequencies, which the variances of
    this fit could not hold (leave \code{freq} out, or fix the frequencies
    with \code{freq = <fit>$freq}).}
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

  The estimate \eqn{b(t)} changes only at event times of the cause of
  interest, so the default grid holds every distinct event time of the
  cause from the first one: the fitted incidence is then the estimator's
  at every time (0 before the first event).  Each grid time costs a fit
  over all persons and a column of influence terms per cluster (and the
  resampling work grows with both), so when the cause has more than
  \eqn{\max(100, 10^6/n)} distinct event times (\eqn{n} persons: above
  100 event times at \eqn{10^4} persons, 1000 at 1000 persons) the default
  grid keeps that many of them, spread evenly over their ranks, the first and
  the last included.  Then values between grid times are carried forward
  from the previous grid time: \code{print} says so, and so does
  \code{predict} at such times; \code{times = "events"} fits every event
  time whatever the size (its influence terms alone take 8 bytes x event
  times x columns of \eqn{x(h)} x clusters: 1 GB for 4000 event times, 3
  columns and \eqn{10^4} persons).  With \code{link = "proportional"} and
  time-varying effects besides a single baseline column (no \code{zdesign}),
  the default grid starts at the event time by which a tenth of the events
  of the cause have occurred: before, with a handful of events, \eqn{b(t)}
  on the log scale is not identified and the iterations diverge;
  \code{times = "events"} starts at the first event all the same.

  The proportional link with constant effects, \code{zdesign} with
  \code{tpow = 0} (the default under that link) and the baseline as
  \code{xdesign}, is the model of Fine and Gray
  (\code{cmprsk::crr}): \eqn{\log\{-\log(1 - F(t \mid h))\} = b_0(t) +
  z(h)'\gamma}, whose \eqn{\gamma} are log subdistribution hazard ratios.
  The estimator differs: here direct binomial regression of the weighted
  indicators \eqn{\Delta_i(t)/G_i} on the grid, there the partial
  likelihood of the subdistribution hazard.  Both are consistent under the
  model, so with known pairs their estimates agree up to sampling error,
  not to rounding (see the example); crr has no version for uncertain
  pairs.

  The resampling tests multiply the cluster influence terms by standard
  normal draws (\code{resample} replicates).  For each coefficient they
  give: \code{significance}, the supremum over the grid of
  \eqn{|b(t)|/se(t)} (no effect at any time); \code{sup_constant} and
  \code{int_constant}, the supremum and the time-integrated square of the
  difference between \eqn{b(t)} and its time-constant form, \eqn{\beta t}
  under the additive link and \eqn{\beta} under the proportional one.  A
  p-value is the share of replicates at least as large as the observed
  statistic.  The first grid time does not enter the tests.  A coefficient
  with a zero variance at a grid time that enters them (a singular design
  there) gets no p-values (\code{NA}).

  The persons' incidences at each grid time and the resampling replicates
  are formed on several threads, \code{options(quorvane.threads = k)} as for
  \code{\link{hap_surv}}; the results do not depend on the number of threads.
}
\value{
  An object of class \code{"hap_cif"}, a list with
  \item{times}{the grid.}
  \item{grid, event_times}{how the grid was chosen (\code{kind}:
    \code{"events"}, \code{"thinned"} or \code{"given"}; \code{late}:
    whether the default grid starts after the first event) and the distinct
    event times of the cause.}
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
    constant effects, and whether the fit converged: at every grid time
    fitted without a failure the last Gauss-Newton step summed below 1e-6
    (time-varying fit), or all changes of an iteration together did (with
    constant effects) within \code{maxiter} iterations; a fit that did not
    converge gives a warning.}
  \item{Gcens, cluster, freq, freq_fixed, freq_fit, start, link, cause,
    matched, entry, n, nclust, resample, nsim, call}{the inputs as used
    (\code{nsim} = \code{resample} + 1), for the persons kept.}
  \item{na.action}{the rows left out for missing values (\code{NULL} when
    none), as described for \code{na.action}.}
  \item{args, design_fun}{the evaluated arguments of the call (used to fit
    the model again, for the global score test and the predictions) and the
    design functions \code{x} and \code{z}.}
  Methods: \code{\link[=print.hap_cif]{print}}, \code{summary}, \code{coef},
  \code{vcov}, \code{plot}, \code{\link[=predict.hap_cif]{predict}},
  \code{\link[=anova.hap_cif]{anova}}, and \code{nobs}, \code{confint},
  \code{residuals}, \code{tidy}, \code{glance} (\code{\link{hap-generics}}),
  \code{\link[=augment.hap_cif]{augment}}.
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
               resample = 100)
fit
plot(fit)

# constant effects on the proportional scale, time-varying baseline
fit2 <- hap_cif(cbind(time, cause) ~ age, hapsurv, pairs, id = "id",
                link = "proportional",
                xdesign = function(x, h) c(baseline = 1),
                zdesign = function(x, h) c(risk(x, h), age = (x[["age"]] - 50) / 10),
                freq = fit$freq, resample = 0)
summary(fit2)

# the same dose design built from 'haplotype' (constant effects of the dose
# and of age, time-varying baseline)
fit2b <- hap_cif(cbind(time, cause) ~ age, hapsurv, pairs, id = "id",
                 link = "proportional", haplotype = "G-T-A-T", resample = 0)
coef(fit2b)

# side by side with Fine-Gray regression when the pairs are known: the same
# model, two estimators
known <- lapply(seq_len(nrow(hapsurv)), function(i)
  matrix(c(hapsurv$hap1[i], hapsurv$hap2[i]), 1))
names(known) <- hapsurv$id
pk <- hap_pairs(pairs = known, min_freq = 0)
dbr <- hap_cif(cbind(time, cause) ~ age, hapsurv, pk, id = "id",
               link = "proportional", haplotype = "G-T-A-T", resample = 0)
if (requireNamespace("cmprsk", quietly = TRUE)) {
  dose <- (hapsurv$hap1 == "G-T-A-T") + (hapsurv$hap2 == "G-T-A-T")
  fg <- cmprsk::crr(hapsurv$time, hapsurv$cause, cbind(dose, age = hapsurv$age),
                    failcode = 1, cencode = 0)
  print(cbind(hap_cif = coef(dbr), crr = fg$coef,
              se_hap_cif = sqrt(diag(vcov(dbr))), se_crr = sqrt(diag(fg$var))))
}

# matched couples share one genotype list, donor and patient each carrying
# one pair of it: a pair mismatch and the patient's copies of G-T-A-C
data(hapmatch)
pm <- hap_pairs(hapmatch[, grep("^snp", names(hapmatch))], id = hapmatch$couple)
mis <- hap_mismatch(pm)
pdose <- hap_additive(pm, "G-T-A-C")
fit3 <- hap_cif(cbind(time, cause) ~ 1, hapmatch, pm, id = "couple", matched = TRUE,
                xdesign = function(x, hd, hp) c(baseline = 1, mis(x, hd, hp),
                                                pdose(x, hp)),
                resample = 100)
fit3
}
\keyword{regression}
\keyword{survival}
