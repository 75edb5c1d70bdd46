\name{hap_surv}
\alias{hap_surv}
\title{Survival regression with an unobserved haplotype pair}
\description{
Fits the additive-multiplicative hazard model
\deqn{\lambda(t \mid h) = x(h)' a(t) \exp(z(h)'\beta)}{lambda(t | h) = x(h)'a(t) exp(z(h)'beta)}
in which the person's haplotype pair \eqn{h} is known only up to the pairs
compatible with the genotype, each weighted by its probability under the
haplotype frequencies (estimated jointly, or fixed).  Returns the relative-risk
coefficients \eqn{\beta} with robust standard errors, the cumulative
coefficients \eqn{A(t)} with pointwise standard errors, the frequencies, and
supremum tests by resampling.  Matched donor/patient couples, who share one
genotype and so one list of compatible pairs while each carries its own pair
of it, are fitted with \code{matched = TRUE}.
}
\usage{
hap_surv(formula, data, pairs, id = NULL, xdesign = NULL, zdesign = NULL,
         haplotype = NULL, coding = c("additive", "dominant", "recessive"),
         freq = NULL, freqdesign = NULL, rare = 0, inbreed = 0,
         resample = 500, trim = 0, iid = FALSE,
         method = c("auto", "simple", "records"), matched = FALSE,
         control = list(), subset = NULL, na.action = na.omit)
}
\arguments{
  \item{formula}{\code{Surv(time, status) ~ covariates} (right-censored) or
    \code{Surv(start, stop, status) ~ covariates} (delayed entry, several
    records per person); status 1 is an event, 0 a censoring.  The covariates
    (model-matrix columns without intercept) form the row \code{x} the designs
    see.  \code{strata(g)} (one or several variables) gives each stratum its
    own cumulative coefficients \eqn{A_s(t)}, with \eqn{\beta} and the
    frequencies shared: the \code{xdesign} columns are multiplied out by the
    stratum indicators and named \code{"column:g=level"}.  With known pairs
    and \eqn{x(h) = 1} this is \code{coxph(... + strata(g), ties =
    "breslow")}.  \code{cluster()}, \code{offset()}, \code{frailty()},
    \code{tt()}, \code{pspline()} and \code{ridge()} are refused.}
  \item{data}{a data frame.}
  \item{pairs}{a \code{\link{hap_pairs}} object with the persons of \code{data}:
    the typing enters only through it, as each person's list of compatible
    pairs (phase ambiguity, missing alleles and untyped loci make the lists
    longer; see \sQuote{How typing ambiguity enters} in \code{hap_pairs}).}
  \item{id}{person id of each row of \code{data} (a column name or a vector),
    matched to \code{pairs$persons}.  Without it the rows are matched by the
    row names of \code{data}, which must then be persons of \code{pairs};
    rows are never matched by position.  Persons of \code{pairs} without rows
    are left out.}
  \item{xdesign, zdesign}{designs \eqn{x(h)} and \eqn{z(h)}: functions of
    \code{(x, h)} (covariate row, pair as 0-based haplotype numbers; see
    \code{\link{hap_additive}}).  Default \code{xdesign}: 1 (one baseline
    cumulative hazard).  Designs are evaluated on every (row, pair) before
    the fit: a column of \eqn{x(h)} that is zero or a linear combination of
    the others, or a column of \eqn{z(h)} in the span of \eqn{x(h)} and the
    other \eqn{z(h)} columns (a constant, a covariate in both), is not
    identified and is refused with its name.  A value that is missing or not
    finite, then or during the fit, stops with the design, person and pair.}
  \item{haplotype, coding}{shortcut for \code{zdesign}: the coding
    (\code{"additive"}, the default: copies; \code{"dominant"};
    \code{"recessive"}) of this haplotype (a label) followed by all
    covariates.  \code{haplotype = "all"} codes every haplotype of starting
    frequency at least 0.01 against the most frequent one, rarer ones pooled
    (\code{\link{hap_all}} with its defaults; give \code{zdesign} built with
    \code{hap_all()} for another threshold).}
  \item{freq}{\code{NULL} to estimate the frequencies jointly with
    \eqn{\beta}; or fixed frequencies: a \code{\link{hap_freq}} fit or a
    vector (in the order, or with the names, of \code{pairs$haplotypes}).}
  \item{freqdesign, rare}{frequency design and rare-haplotype sharing for
    the joint estimation, as in \code{\link{hap_freq}}.}
  \item{inbreed}{inbreeding coefficients (per person of \code{pairs}) of the
    genotype likelihood, in [0, 1).}
  \item{resample}{number of resampled processes of the supremum tests (0: no
    tests).}
  \item{trim}{when above 0 the score process is standardised and \code{trim}
    jump times at each end are left out of its test; at most (number of
    event times - 1) / 2.  Kept times at which the score's variance is zero
    up to rounding or negative (late in follow-up) are \code{NaN} in
    \code{score_process} and left out of the test, with a warning.}
  \item{iid}{\code{TRUE} to return the per-person influence terms of
    \eqn{\beta} and \eqn{A(t)}.}
  \item{method}{\code{"simple"} (one right-censored row per person, designs
    evaluated once), \code{"records"} (record table), or \code{"auto"}: simple
    when the data allow it.}
  \item{matched}{\code{TRUE} for donor/patient couples: each person of
    \code{pairs} and \code{data} is a couple, and the designs are functions
    of \code{(x, hd, hp)}, with the donor's pair \code{hd} and the patient's
    pair \code{hp} (see Details).}
  \item{control}{list of iteration settings: \code{maxiter} (30), \code{tol}
    (\code{NULL}: the bound on the absolute score sum described below; a
    number replaces it), \code{lambda} (0; above 0
    damped Levenberg-Marquardt steps first), \code{lambdanext} (0),
    \code{stepsize} (1), \code{symmetrize} (\code{FALSE}), \code{geno_only}
    (\code{FALSE}; \code{TRUE} lets only the genotypes inform the
    frequencies), \code{trace} (0), \code{start} (starting \eqn{\beta}),
    \code{gamma} (\code{NULL}: starting haplotype parameters from the EM
    frequencies; else one starting value per parameter of the frequency
    design, when the frequencies are estimated), \code{martingale}
    (\code{FALSE}; \code{TRUE} keeps each person's martingale residual in
    \code{$martingale}).  With \code{maxiter = 1} the fit returns the score and
    information at the starting values, as the global score test uses them.
    The iterations stop (after one more, which keeps what the variances need)
    once the absolute score sum is below 1e-9, or 1e-13 per person with more
    than 10^4 persons, where the rounding of the score grows with its
    number of terms; a fit that does not reach the bound within
    \code{maxiter} iterations warns, and \code{$converged} is \code{FALSE}.}
  \item{subset}{rows of \code{data} to use: a logical condition evaluated in
    \code{data} (as in \code{coxph}; \code{NA} counts as \code{FALSE}) or row
    numbers.  The persons without a row left are left out of the pair list.}
  \item{na.action}{\code{na.omit} (default): a person with a missing value in
    a variable of \code{formula} in any of their rows is left out with all
    their rows and their pair list (a pair list is one person's, not one
    row's); the rows left out are in \code{$na.action} (class \code{"omit"},
    the persons in its attribute \code{"persons"}) and reported by
    \code{print}.  \code{na.fail}: a missing value is an error naming the
    variable and row.}
}
\details{
\strong{Ties.} Tied event times count together (Breslow's convention), with
both methods: the time grid holds the distinct event times, every person
with an event at a time jumps there together, and the risk set at t holds
everyone at risk just before t, so a person censored at t is at risk at t
(and, with \code{Surv(start, stop, status)}, a record starting at t is not).
No time is moved; the components \code{$ties} and \code{$tie_shift} are
\code{"breslow"}.  \code{survival::coxph} uses Efron's approximation by
default; with known pairs and \code{xdesign} 1 the fit equals
\code{coxph(..., ties = "breslow")}.  Efron's approximation is not offered.
With \code{method = "simple"} persons are ordered internally by exit time,
events before censorings at an equal time, then by their label in
\code{pairs}, so no fit (not even the resampling draws, one per person in
this order) depends on the order of the rows of \code{data} or of the persons
in \code{pairs}.

\strong{Progress.} Fits that run for a while show a progress bar (package
\pkg{cli}): the iterations with the absolute score sum, then the resampling
replicates; a fit that converges ends its bar at the iteration it stopped at.
By default bars are shown in interactive sessions only, and not for the fits
that \code{hap_scan} makes; \code{options(quorvane.progress = TRUE)} asks for
them everywhere, \code{FALSE} turns them off.

\strong{Threads.} The compiled fits run on several threads:
\code{options(quorvane.threads = k)} sets how many (a whole number, 1 or
more); unset, the cores R reports, at most 8.  Never more than the cores,
\env{OMP_THREAD_LIMIT}, or 2 under \command{R CMD check}
(\env{_R_CHECK_LIMIT_CORES_}).  The number of threads does not change any
result: every sum adds its terms in the same order whatever the count.  Fits
whose designs are evaluated by R during the fit (record tables with design
calls) form those persons on one thread.  To keep a single fit to one thread,
e.g. inside parallel workers, use
\code{withr::local_options(quorvane.threads = 1)}.

\strong{Tests.} For each cumulative coefficient: sup over t of
\eqn{|A(t)|/se(t)} (H0: \eqn{A = 0}) and sup of \eqn{|A(t) - A(\tau) t/\tau|}
(H0: a constant effect); for each \eqn{\beta}: sup of the absolute score
process (H0: effect constant in time).  A p-value is the share of resampled
statistics at least as large as the observed one.

\strong{Matched couples.} The couple's list serves both members: every
(donor pair, patient pair) combination of the list enters, weighted by
\eqn{f_{d_1} f_{d_2} f_{p_1} f_{p_2}}{f_d1 f_d2 f_p1 f_p2} (donor and patient
carry their pairs independently given the genotype).  \code{xdesign} and
\code{zdesign} are then functions of \code{(x, hd, hp)}, for example built
with \code{\link{hap_mismatch}} and with \code{hap_additive()} applied to
\code{hp}; \code{zdesign} is required (\code{haplotype} codes a single
pair).  The default \code{xdesign} is 1.  A couple with a single listed pair
fits exactly like an unmatched person with that pair.

Every input is checked in R before the library is called; the designs are
evaluated once in R on every row and pair so that a failing design is reported
with the person and the pair.

A column of \code{zdesign} (a covariate of the formula included) that takes
the same value for everyone at risk at every event time, such as a follow-up
band after \code{survSplit()}, has no effect to estimate: the fit stops with
an error naming it (\code{coxph} gives it \code{NA}; the fit without it is
the same).  After the fit, a warning names the haplotype terms with fewer than
5 expected carriers among the events (each person's pairs weighted by the
fitted frequencies given the genotype), a coefficient that drifts off towards
infinity for want of events among its carriers (below one expected carrier, in
a fit that does not converge or whose standard errors are lost), and the
coefficients whose model-based and robust standard errors differ by more
than a factor of 3.
}
\value{
An object of class \code{"hap_surv"} with methods \code{print},
\code{summary}, \code{coef}, \code{vcov} and \code{plot}
(\code{\link{plot.hap_surv}}); components include \code{coefficients}
(\code{coef}; \code{se(coef)}, the model-based standard error from the
inverse information; \code{robust se}; \code{z} and \code{p} from the robust
one), \code{theta} (\eqn{\beta} and the frequency
parameters), \code{vcov} (robust), \code{vcov_sandwich}, \code{infinv},
\code{score}, \code{freq}, \code{freq_se}, \code{cumulative} and
\code{cumulative_se} (data frames over the jump times), \code{score_process},
\code{score_resampled} (up to 49 resampled score processes), \code{tests},
\code{ties}, \code{iid}, \code{bands} (the sums over persons of the
influence products that pointwise bands of predicted curves need, per jump
time: \code{G} of \eqn{A(t)} with itself, \code{H} of \eqn{A(t)} with
\eqn{\beta}, and \code{B} of \eqn{\beta} with itself; fits made
without \code{iid = TRUE}), \code{method} and \code{entry} (how it was fitted),
\code{matched}, \code{converged}, \code{na.action}, \code{martingale} (with
\code{control$martingale}), \code{args} (the evaluated arguments of the call,
used to fit the model again for the global score test, residuals and bands)
and \code{design_fun} (the design functions \code{x} and \code{z}).  Further
methods: \code{\link[=predict.hap_surv]{predict}},
\code{\link[=survfit.hap_surv]{survfit}},
\code{\link[=anova.hap_surv]{anova}}, \code{nobs}, \code{confint},
\code{residuals}, \code{tidy}, \code{glance} and \code{augment}
(\code{\link{hap-generics}}).
}
\seealso{\code{\link{hap_pairs}}, \code{\link{hap_freq}},
  \code{\link{plot.hap_surv}}, \code{\link{hap_mismatch}}, \code{\link{hapsurv}},
  \code{\link{hapmatch}}, \code{\link{hap_all}}, \code{\link{hap_global_test}},
  \code{\link{predict.hap_surv}}, \code{\link{hap_scan}}}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:150, ]
d$age <- d$age - 50
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
fit <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 50)
summary(fit)

# the same model with explicit designs and fixed frequencies
dose <- hap_additive(p, "G-T-A-T")
fit2 <- hap_surv(Surv(time, status) ~ age, d, p, id = "id",
                 zdesign = function(x, h) c(dose(x, h), age = x[["age"]]),
                 freq = hap_freq(p), resample = 0)
coef(fit2)

# matched couples sharing one genotype list: a mismatch between the donor's
# and the patient's pairs, and the patient's copies of G-T-A-C
data(hapmatch)
m <- hapmatch
m$age <- m$age - 45
pm <- hap_pairs(m[, grep("^snp", names(m))], id = m$couple)
mis <- hap_mismatch(pm)
pdose <- hap_additive(pm, "G-T-A-C")
fit3 <- hap_surv(Surv(time, status) ~ age, m, pm, id = "couple", matched = TRUE,
                 zdesign = function(x, hd, hp) c(mis(x, hd, hp), pdose(x, hp),
                                                 age = x[["age"]]),
                 resample = 50)
fit3
}
