\name{hap_scan}
\alias{hap_scan}
\alias{print.hap_scan}
\alias{plot.hap_scan}
\title{Scan a marker panel with sliding windows of loci}
\description{
Slides a window of adjacent loci along the panel, chromosome by chromosome: a
number of loci, or the loci within a stretch of base pairs.  In each window
the compatible haplotype pairs are listed from the genotypes, every haplotype
of frequency at least \code{min_freq} gets a dose term against the most
frequent one (rarer ones pooled, \code{\link{hap_all}}), and the global test
of no haplotype effect (\code{\link{hap_global_test}}) is run on the survival
(\code{\link{hap_surv}}) or competing-risks (\code{\link{hap_cif}}) model.
Windows run through \code{future.apply}, so the plan set with
\code{future::plan()} decides where: sequentially by default, on the local
cores with \code{plan(multisession)} or \code{plan(future.callr::callr)}, or
on a cluster through \code{future.batchtools} (see Examples).  With a
\code{checkpoint} folder every finished window is stored as it ends, and a
scan that was interrupted or killed, run again, goes on where it stopped.
Progress is reported through \code{progressr} when asked for (for example
with \code{progressr::handlers(global = TRUE)}).
}
\usage{
hap_scan(geno, window, formula, data, id = NULL, model = c("survival", "cif"),
         test = c("score", "wald"), min_freq = 0.01, position = NULL, step = 1,
         by = c("loci", "bp"), checkpoint = NULL, ...)
\method{print}{hap_scan}(x, digits = 4, ...)
\method{plot}{hap_scan}(x, ...)
}
\arguments{
  \item{geno}{genotypes: a data frame or matrix with two allele columns per
    locus in panel order, one row per row of \code{data} (as for
    \code{\link{hap_pairs}}), or genotypes read by \code{\link{read_plink}} or
    \code{\link{read_vcf}}, whose persons are matched to the rows of
    \code{data} by \code{id} and whose loci are read window by window.}
  \item{window}{loci per window (a whole number \eqn{\ge 1}) with
    \code{by = "loci"}; base pairs per window with \code{by = "bp"} (a window
    holds the loci at positions \eqn{s \le p < s + }\code{window}).}
  \item{formula}{the model formula: \code{Surv(time, status) ~ covariates}
    for \code{model = "survival"}, \code{cbind(time, cause) ~ covariates} (or
    a \code{Surv} response with a factor event) for \code{"cif"}.}
  \item{data}{a data frame with the response and covariates, one row per
    person.}
  \item{id}{\code{NULL} (default; rows of \code{data} and \code{geno} are the
    persons in order, or the row names of \code{data} name the persons of a
    genotype file) or the person ids: a column name of \code{data} or a
    vector, used for the pairs and the fits.}
  \item{model}{\code{"survival"} (default): \code{hap_surv} with the doses and
    the covariates in \eqn{z(h)}; \code{"cif"}: \code{hap_cif} with the doses as
    constant effects and, unless \code{xdesign} is given in \code{...}, a
    time-varying baseline \code{xdesign = function(x, h) c(baseline = 1)}.}
  \item{test}{\code{"score"} (default) or \code{"wald"}, with robust
    variances.}
  \item{min_freq}{frequency threshold of \code{\link{hap_all}} (default 0.01).}
  \item{position}{numeric positions of the loci (default: those of a genotype
    file, else 1, 2, ...); they must not decrease along the panel within a
    chromosome.  A window's position is the mean of its loci's.}
  \item{step}{the distance between the first loci of successive windows: loci
    (default 1) with \code{by = "loci"}, base pairs with \code{by = "bp"}
    (default half the window).}
  \item{by}{\code{"loci"} (default) or \code{"bp"}: what \code{window} and
    \code{step} count.}
  \item{checkpoint}{\code{NULL} (default) or the path of a folder (created
    when absent) that keeps every finished window; see Details.}
  \item{\dots}{\code{hap_scan}: further arguments of \code{hap_surv} (default
    \code{resample = 0}) or \code{hap_cif} (default \code{resample = 0}), such as
    \code{rare}, \code{inbreed}, \code{control}, \code{link} or \code{cause};
    each must be named and an argument of the fit.  Arguments that each window
    sets for itself (\code{pairs}, \code{zdesign}, \code{freq},
    \code{freqdesign}, \code{haplotype}, \code{coding}) are refused.
    \code{plot}: graphical arguments (\code{main}, \code{xlab}, \code{col},
    ...).  \code{print}: unused.}
  \item{x}{a \code{hap_scan} result.}
  \item{digits}{significant digits printed.}
}
\details{
Before the first window the scan checks what no window changes: the
arguments in \code{...}, the response and covariates (the model is fitted
once on the persons with an invented haplotype), the persons of a genotype
file, the order of the positions.  What would fail in every window stops the
scan there, with the reason.  A window that cannot be fitted (a single
haplotype, say) gives missing values and a note; when more than half of the
windows fail the scan warns.

The score test needs no fit of the full model: without haplotype terms the
survival model does not depend on the pairs, so its covariate coefficients
(the Cox model's) are fitted once for the whole scan, each window takes its
frequency parameters from its genotypes, and one iteration of the full model
from there gives the test (the numbers of \code{hap_global_test} on a fit of
the window).  With the doses' coefficients at zero all pairs of a person have
the same hazard, so that iteration is the one of a model in which each person
carries its mean doses over its pairs, weighted by the pairs' frequencies: a
window costs about one fit with known pairs.  This holds unless
\code{xdesign} or \code{matched} is given.

When the plan runs windows on several workers, each window's fit runs on one
thread (\code{options(quorvane.threads = 1)} in the worker), so that workers
do not share cores.

A checkpoint folder holds a manifest (a hash of the genotypes, the data, the
model, its arguments and the windows, and the random seed of every window)
and one file per finished window, written as the window ends.  Run again with
the same folder, the scan reads the finished windows and runs the others with
their stored seeds, so the table equals that of a scan never interrupted; a
folder written for other genotypes, data, model or windows is refused.
Workers on other machines need the folder on a file system they share.
}
\value{
A data frame of class \code{"hap_scan"}, one row per window, with columns
\code{window} (number), \code{loci} (labels joined by \code{"+"}),
\code{haplotypes} (number of haplotypes in the window's pair lists),
\code{statistic}, \code{df}, \code{p.value}, \code{note} (empty, or the errors
and warnings of the window's fit; a window that could not be fitted has
missing values), \code{position} (the mean of its loci's), \code{chrom}
(\code{NA} for allele columns) and \code{start}, \code{end} (the positions of
its first and last loci); attributes \code{window_size}, \code{by},
\code{model} and \code{test}.  \code{plot} draws \eqn{-\log_{10} p} at each
window's position with a segment over the loci it spans, chromosomes side by
side in bands when there are several, and returns \code{x} invisibly.
}
\seealso{\code{\link{hap_global_test}}, \code{\link{hap_all}},
  \code{\link{hap_surv}}, \code{\link{hap_cif}}, \code{\link{read_plink}};
  \code{bench/bench-scan.R} in the sources measures the speed-up with several
  workers.}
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
# every core of this machine, a checkpoint to resume from
future::plan(future::multisession)
s <- hap_scan(read_plink("cohort/chr6"), window = 20000, Surv(time, status) ~ age,
              cohort, id = "id", by = "bp", checkpoint = "chr6-scan")

# a Slurm cluster: one job per window, from the template shipped with the
# package (copy and adapt it: partition, memory, time)
future::plan(future.batchtools::batchtools_slurm,
             template = system.file("batchtools", "slurm.tmpl", package = "quorvane"),
             resources = list(walltime = "00:30:00", memory = "4G"))
s <- hap_scan(read_plink("cohort/chr6"), window = 5, Surv(time, status) ~ age, cohort,
              id = "id", checkpoint = "/shared/scratch/chr6-scan")
# killed, or a job lost?  The same call again runs only the windows missing.
}
}
