\name{plot.hap_freq}
\alias{plot.hap_freq}
\title{Plot haplotype frequencies with confidence intervals}
\description{
Draws each haplotype's estimated frequency (most frequent first) with its
Wald confidence interval from the robust standard errors of a
\code{\link{hap_freq}} fit.
}
\usage{
\method{plot}{hap_freq}(x, level = 0.95, ...)
}
\arguments{
  \item{x}{a \code{hap_freq} fit.}
  \item{level}{confidence level in (0, 1); default 0.95.}
  \item{\dots}{graphical arguments of \code{plot} (\code{main}, \code{xlab},
    \code{ylab}, \code{col}, \code{pch}, \code{ylim}, ...), which replace the
    defaults.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{hap_freq}}, \code{\link{confint.hap_freq}}}
\examples{
data(hapsurv)
p <- hap_pairs(hapsurv[, grep("^snp", names(hapsurv))], id = hapsurv$id)
plot(hap_freq(p), main = "Haplotype frequencies", col = "darkblue")
}
