\name{hap_freq}
\alias{hap_freq}
\alias{print.hap_freq}
\title{Haplotype frequencies from unphased genotypes}
\description{
Maximum-likelihood estimation of the haplotype frequencies from the genotypes
alone, with the log-odds against the reference haplotype on a linear design,
per-person inbreeding coefficients, robust standard errors and per-person
influence terms.
}
\usage{
hap_freq(pairs, inbreed = 0, design = NULL, rare = 0, maxiter = 50,
         tol = 1e-6, trace = 0, n_starts = 10, em_maxiter = 5000,
         em_tol = 1e-8, se = TRUE, memory_limit = 2e9,
         se_rare = 0.25 / length(pairs$npairs))

\method{print}{hap_freq}(x, digits = 4, ...)
}
\arguments{
  \item{pairs}{a \code{\link{hap_pairs}} object, or genotypes read by
    \code{\link{read_plink}} or \code{\link{read_vcf}} (their pairs are listed
    by \code{hap_pairs} with its defaults).}
  \item{inbreed}{inbreeding coefficient of each person (the probability that
    the two haplotypes are one draw), one value or one per person, in [0, 1).}
  \item{design}{optional frequency design: a matrix with one row per
    non-reference haplotype (in the order of \code{pairs$haplotypes}) and one
    column per parameter; log-odds = \code{design \%*\% gamma}.  By default each
    non-reference haplotype has its own parameter.}
  \item{rare}{without \code{design}: haplotypes whose starting frequency is
    below \code{rare} share one parameter (so they get equal frequencies).
    In [0, 1).}
  \item{maxiter}{maximum number of Newton-Raphson iterations on a restricted
    design (\code{rare} or \code{design}).}
  \item{tol}{a fit whose absolute score sum at the last iteration exceeds
    \code{tol} gives a warning.}
  \item{trace}{above 0, a message per Newton-Raphson step.}
  \item{n_starts, em_maxiter, em_tol}{the EM (in C++): the first start is
    \code{pairs$start_freq}, the others random from a fixed seed of their
    own (the fit depends on the data and the arguments alone; R's random
    number stream is left untouched); see \code{\link{hap_pairs}}.}
  \item{se}{\code{FALSE} for the frequencies alone (no information matrix,
    standard errors or influence terms), for very many haplotypes.}
  \item{memory_limit}{bytes: the information matrix and influence terms are
    sized before they are formed; above this bound the call stops with what
    to do.}
  \item{se_rare}{without \code{design} and \code{rare}: haplotypes whose
    estimated frequency is below \code{se_rare} keep their frequencies but
    share one parameter for the standard errors (see Details); their own
    standard errors are \code{NA}.  The default is half an expected copy
    among the 2n haplotypes of n persons; \code{0} gives every haplotype its
    own parameter.  In [0, 1).  Given where it is not used (with
    \code{design}, with \code{rare} pooling haplotypes, or with
    \code{se = FALSE}), a warning says so.}
  \item{x}{a \code{hap_freq} object.}
  \item{digits}{digits printed.}
  \item{\dots}{unused.}
}
\details{
The maximum is found by the EM from several starts, keeping the best
log-likelihood, then refined by Newton-Raphson steps in the log-odds (which
also fit a restricted design).  Standard errors come from the information of
the log-odds: the inverse information V, the robust variance V B V (B the sum
of the persons' outer score products) and the delta method.  Where the
information is singular or badly conditioned, where starts reach the best
log-likelihood at different frequencies, or where a standard error would be
exactly 0, the frequencies concerned are not identified by the genotypes
(for example pairs X-Y and Z-W that no person tells apart): their standard
errors are \code{NA} and a warning names them.  A fit whose score is small on
the directions the genotypes identify has converged: along the others the
log-likelihood is flat.

With many loci most haplotypes are expected to be carried less than once;
their standard errors say nothing useful, and their information would be
thousands of dimensions wide.  Without a design, the haplotypes below
\code{se_rare} are pooled for the standard errors only: the log-odds of
haplotype k of the pool is \eqn{\log(f_k / F) + \gamma_{rare}}{log(f_k / F) + gamma_rare},
with F the pool's total frequency and \eqn{\gamma_{rare} = \log(F / f_{ref})}{gamma_rare = log(F / f_ref)},
its shares held at their estimates.  This submodel passes through the
maximum, so frequencies and log-likelihood are those of the full fit; the
standard errors of the other haplotypes are those of the submodel, and the
pool's total frequency gets one (\code{se_pooled}, printed).  The information
of a design that puts each haplotype in at most one parameter (this pooling,
\code{rare}, the default) is accumulated in the parameters directly, so its
size is the number of parameters squared, not the number of haplotypes
squared.
}
\value{
An object of class \code{"hap_freq"}: a list with \code{freq} (named
frequencies), \code{se} (their standard errors, delta method on the robust
variance), \code{gamma} (the parameter estimate), \code{vcov} (robust variance
of \code{gamma}), \code{infinv} (inverse information), \code{iid} (persons x
parameters influence terms; their cross-product is \code{vcov}), \code{score},
\code{loglik}, \code{design} (of the parameters of \code{gamma}, with a
column \code{"(rare)"} when haplotypes are pooled), \code{inbreed},
\code{pairs}, \code{se_pooled} (\code{NULL}, or the pooled haplotypes, the
threshold, their total frequency and its standard error) and \code{em}
(the EM's best log-likelihood, iterations, convergence and every start's
log-likelihood, as in \code{\link{hap_pairs}}).
}
\seealso{\code{\link{hap_pairs}}, \code{\link{hap_surv}}, \code{\link{plot.hap_freq}},
  \code{\link{hap-generics}} (\code{coef}, \code{vcov}, \code{confint}, \code{tidy},
  \code{glance})}
\examples{
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
f <- hap_freq(p)
f
# all haplotypes rarer than 10\% share one parameter
hap_freq(p, rare = 0.1)
}
