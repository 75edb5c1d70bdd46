\name{hap_scan}
\alias{hap_scan}
\alias{print.hap_scan}
\alias{plot.hap_scan}
\title{Scan a marker panel with sliding windows of loci}
\description{
Slides a window of \code{window} adjacent loci along the panel.  In each
window the compatible haplotype pairs are listed from the genotypes, every
haplotype of frequency at least \code{min_freq} gets a dose term against the
most frequent one (rarer ones pooled, \code{\link{hap_all}}), the survival
(\code{\link{hap_surv}}) or competing-risks (\code{\link{hap_cif}}) model is
fitted and the global test of no haplotype effect
(\code{\link{hap_global_test}}) is run.  Windows run through
\code{future.apply}, so the plan set with \code{future::plan()} decides where:
sequentially by default, on the local cores with \code{plan(multisession)}, or
on a cluster through \code{future.batchtools} or \code{future.callr}.
Progress is reported through \code{progressr} when asked for (for example
with \code{progressr::handlers(global = TRUE)}).
}
\usage{
hap_scan(geno, window, formula, data, id = NULL, model = c("survival", "cif"),
         test = c("score", "wald"), min_freq = 0.01, position = NULL, step = 1, ...)
\method{print}{hap_scan}(x, digits = 4, ...)
\method{plot}{hap_scan}(x, ...)
}
\arguments{
  \item{geno}{data frame or matrix of genotypes, two allele columns per locus
    in panel order, one row per row of \code{data} (as for
    \code{\link{hap_pairs}}).}
  \item{window}{a whole number \eqn{\ge 1}, at most the number of loci: loci
    per window.}
  \item{formula}{the model formula: \code{Surv(time, status) ~ covariates}
    for \code{model = "survival"}, \code{cbind(time, cause) ~ covariates} (or
    a \code{Surv} response with a factor event) for \code{"cif"}.}
  \item{data}{a data frame with the response and covariates, one row per
    person.}
  \item{id}{\code{NULL} (default; rows of \code{data} and \code{geno} are the
    persons in order) or the person ids: a column name of \code{data} or a
    vector, used for the pairs and the fits.}
  \item{model}{\code{"survival"} (default): \code{hap_surv} with the doses and
    the covariates in \eqn{z(h)}; \code{"cif"}: \code{hap_cif} with the doses as
    constant effects and, unless \code{xdesign} is given in \code{...}, a
    time-varying baseline \code{xdesign = function(x, h) c(baseline = 1)}.}
  \item{test}{\code{"score"} (default) or \code{"wald"}, with robust
    variances.}
  \item{min_freq}{frequency threshold of \code{\link{hap_all}} (default 0.01).}
  \item{position}{numeric positions of the loci (default 1, 2, ...); a window's
    position is the mean of its loci's.}
  \item{step}{a whole number \eqn{\ge 1}: loci between the first loci of
    successive windows (default 1).}
  \item{\dots}{\code{hap_scan}: further arguments of \code{hap_surv} (default
    \code{resample = 0}) or \code{hap_cif} (default \code{resample = 0}), such as
    \code{freq}, \code{link} or \code{cause}.  \code{plot}: graphical
    arguments (\code{main}, \code{xlab}, \code{col}, ...).  \code{print}:
    unused.}
  \item{x}{a \code{hap_scan} result.}
  \item{digits}{significant digits printed.}
}
\value{
A data frame of class \code{"hap_scan"}, one row per window, with columns
\code{window} (number), \code{loci} (labels joined by \code{"+"}),
\code{haplotypes} (number of haplotypes in the window's pair lists),
\code{statistic}, \code{df}, \code{p.value}, \code{note} (empty, or the errors
and warnings of the window's fit; a window that could not be fitted has
missing values) and \code{position}; attributes \code{window_size},
\code{model} and \code{test}.  \code{plot} draws \eqn{-\log_{10} p} along the
positions and returns \code{x} invisibly.
}
\seealso{\code{\link{hap_global_test}}, \code{\link{hap_all}},
  \code{\link{hap_surv}}, \code{\link{hap_cif}}; \code{bench/bench-scan.R}
  in the sources measures the speed-up with several workers.}
\examples{
library(survival)
data(hapsurv)
d <- hapsurv[1:120, ]
d$age <- d$age - 50
s <- hap_scan(d[, grep("^snp", names(d))], window = 2, Surv(time, status) ~ age, d,
              id = "id")
s
plot(s, main = "Scan of the four SNPs")
\dontrun{
future::plan(future::multisession)     # every core of this machine
s <- hap_scan(d[, grep("^snp", names(d))], window = 3, Surv(time, status) ~ age, d,
              id = "id")
}
}
