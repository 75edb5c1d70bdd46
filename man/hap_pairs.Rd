\name{hap_pairs}
\alias{hap_pairs}
\alias{print.hap_pairs}
\alias{as.data.frame.hap_pairs}
\title{Compatible haplotype pairs from unphased genotypes}
\description{
Enumerates, for every person, the ordered haplotype pairs compatible with the
person's unphased genotype, numbers the haplotypes and chooses the reference
haplotype.  Ready-made pair lists (for example from ambiguous typing) are
accepted too.  The result is the pair list that \code{\link{hap_freq}} and
\code{\link{hap_surv}} take.
}
\usage{
hap_pairs(geno = NULL, loci = NULL, id = NULL, reference = NULL,
          pairs = NULL, alleles = NULL, sep = "-", ordered = FALSE,
          min_freq = 1e-3)

\method{print}{hap_pairs}(x, ...)
\method{as.data.frame}{hap_pairs}(x, ...)
}
\arguments{
  \item{geno}{genotypes: a data frame or matrix with one row per person and two
    allele columns per locus (locus 1 allele 1, locus 1 allele 2, locus 2
    allele 1, ...).  Alleles are characters or integers; \code{NA} (or
    \code{""}) is a missing allele, which stands for any allele seen at that
    locus.}
  \item{loci}{locus labels; by default taken from the column names (a trailing
    \code{.1}, \code{_2}, \code{a}, \code{b} ... is removed) or \code{L1},
    \code{L2}, ...}
  \item{id}{person ids, one per person; by default the row names of
    \code{geno} (or the names of \code{pairs}).}
  \item{reference}{label of the reference haplotype; by default the most
    frequent one.}
  \item{pairs}{instead of \code{geno}: a list with one element per person, a
    two-column character matrix of haplotype labels, one compatible pair per
    row.  Names of the list are the person ids.}
  \item{alleles}{optional list with the allowed alleles of each locus; an
    allele of \code{geno} not among them is an error.}
  \item{sep}{separator of the alleles in a haplotype label.}
  \item{ordered}{for \code{pairs}: \code{TRUE} when the lists already give every
    heterozygous pair in both orders; with \code{FALSE} (default) the reverse of
    each heterozygous pair is added.}
  \item{min_freq}{haplotypes whose frequency estimated on the lists (by EM) is
    below this value lose their pairs in every person who has another pair,
    and disappear when no list keeps them; \code{0} keeps all.  Such
    haplotypes would put the maximum likelihood at log-odds minus infinity.}
  \item{x}{a \code{hap_pairs} object.}
  \item{\dots}{unused.}
}
\details{
Pairs are ordered: a heterozygous pair (a, b) is listed as (a, b) and (b, a),
a homozygous pair once, so that the sum of \eqn{f_a f_b} over a person's list is
the probability of the genotype under random pairing.

Haplotype number \code{k} (0-based, as the library and the design functions
see them) has label \code{haplotypes[k + 1]}; the reference is the last one.
}
\value{
An object of class \code{"hap_pairs"}, a list with
  \item{npairs}{integer: number of listed pairs per person.}
  \item{pairs}{integer matrix with \code{sum(npairs)} rows and 2 columns: the
    0-based haplotype numbers of the pairs, persons in order.}
  \item{haplotypes}{haplotype labels in number order; the reference last.}
  \item{reference}{label of the reference haplotype.}
  \item{persons}{person ids.}
  \item{loci, alleles}{locus labels and the alleles of each locus
    (\code{NULL} for ready-made lists).}
  \item{start_freq}{frequencies estimated by EM on the lists, used as
    starting values.}
  \item{dropped}{haplotypes left out by \code{min_freq}.}
  \item{sep}{the separator used in the labels.}
\code{as.data.frame} gives one row per listed pair: \code{person},
\code{hap1}, \code{hap2} (labels).
}
\seealso{\code{\link{hap_freq}}, \code{\link{hap_surv}}, \code{\link{hapsurv}}}
\examples{
geno <- data.frame(snp1.1 = c("A", "A", "G"), snp1.2 = c("G", "A", "G"),
                   snp2.1 = c("C", "T", NA),  snp2.2 = c("T", "T", "T"))
p <- hap_pairs(geno, id = c("p1", "p2", "p3"), min_freq = 0)
p
p$haplotypes
as.data.frame(p)     # one row per listed pair, with labels

# Ready-made lists from ambiguous typing
lists <- list(d1 = matrix(c("A*01", "B*07"), 1),
              d2 = rbind(c("A*01", "A*01"), c("A*02", "B*07")))
hap_pairs(pairs = lists, min_freq = 0)
}
