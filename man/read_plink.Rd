\name{read_plink}
\alias{read_plink}
\alias{read_vcf}
\alias{print.hap_genotypes}
\title{Read genotypes from PLINK binary files or a VCF file}
\description{
Reads the genotypes of a PLINK binary set (\code{.bed}, \code{.bim},
\code{.fam}) or the GT fields of a VCF file into a \code{"hap_genotypes"}
object, which \code{\link{hap_pairs}}, \code{\link{hap_freq}} and
\code{\link{hap_scan}} take where they take allele columns, with the person
ids, locus labels, chromosomes and positions of the file.
}
\usage{
read_plink(prefix)
read_vcf(path)
\method{print}{hap_genotypes}(x, ...)
}
\arguments{
  \item{prefix}{the path of the PLINK set without its extension (a trailing
    \code{.bed}, \code{.bim} or \code{.fam} is removed).}
  \item{path}{the path of a VCF file (plain or gzip-compressed).}
  \item{x}{a \code{"hap_genotypes"} object.}
  \item{\dots}{unused.}
}
\details{
\code{read_plink} needs the package \pkg{BEDMatrix}.  Only the \code{.bim}
and \code{.fam} files are read; the \code{.bed} file stays on disk
(memory-mapped) and the genotypes of a locus are read when a function asks for
that locus: \code{hap_scan} reads the loci of the windows in flight, so a
chromosome of \eqn{10^5} SNPs is never held whole in memory.  The alleles of
a locus are the fifth and sixth \code{.bim} columns (\code{"0"} for an
allele not seen, which no call carries); a missing call is a genotype of two missing alleles.  Person ids
are the \code{.fam} individual ids (family and individual id joined by
\code{"_"} when the individual ids repeat).

\code{read_vcf} needs the package \pkg{vcfR} and reads the whole file.  The
alleles of a locus are REF followed by the ALT alleles (multi-allelic sites
included); calls are unphased (\code{0/1}) or phased (\code{0|1}), with
\code{.} for a missing allele.  The pair lists are built from the genotypes
alone: the phase of phased calls is kept (\code{$phased}, persons x loci) but
not used, so phased and unphased files of the same genotypes give the same
analysis.  Haploid calls are refused.  Locus labels are the ID column, or
\code{CHROM:POS} where it is \code{.}.
}
\value{
An object of class \code{"hap_genotypes"}: a list with \code{source}
(\code{"plink"} or \code{"vcf"}), \code{path}, \code{persons} (ids),
\code{loci} (a data frame with columns \code{locus}, \code{chrom},
\code{position}) and \code{alleles} (the alleles of each locus); for a VCF
file also \code{first} and \code{second} (allele numbers of each call,
persons x loci, \code{NA} missing) and \code{phased}.
}
\seealso{\code{\link{hap_pairs}}, \code{\link{hap_scan}}}
\examples{
\dontrun{
geno <- read_plink("cohort/chr6")
pairs <- hap_pairs(geno)              # every locus of the file
s <- hap_scan(geno, window = 5, Surv(time, status) ~ age, data, id = "id")
}
}
