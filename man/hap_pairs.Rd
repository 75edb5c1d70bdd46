\name{hap_pairs}
\alias{hap_pairs}
\alias{print.hap_pairs}
\alias{as.data.frame.hap_pairs}
\title{Compatible haplotype pairs from unphased genotypes}
\description{
Lists, for every person, the ordered haplotype pairs compatible with the
person's unphased genotype among the plausible haplotypes, numbers the
haplotypes and chooses the reference haplotype.  Genotypes come as allele
pairs (HLA typing, coded SNPs) or as SNP dosages; ready-made pair lists (for
example from ambiguous typing) are accepted too.  The result is the pair list that \code{\link{hap_freq}} and
\code{\link{hap_surv}} take.
}
\usage{
hap_pairs(geno = NULL, loci = NULL, id = NULL, reference = NULL,
          pairs = NULL, alleles = NULL, sep = "-", ordered = FALSE,
          min_freq = 1e-3, max_lost = 0.1, miss_val = c(0, NA), dosage = NULL,
          min_posterior = 1e-7, n_starts = 10, em_maxiter = 5000,
          em_tol = 1e-8, memory_limit = 2e9, locus_label = NULL)

\method{print}{hap_pairs}(x, ...)
\method{as.data.frame}{hap_pairs}(x, ...)
}
\arguments{
  \item{geno}{genotypes: a data frame or matrix with one row per person and two
    allele columns per locus (locus 1 allele 1, locus 1 allele 2, locus 2
    allele 1, ...).  Alleles are characters or integers; a value in
    \code{miss_val} (or \code{""}) is a missing allele, which stands for any
    allele seen at that locus; a locus never typed for a person (both alleles
    missing) stands for any pair of them.  Allele names are kept as given in
    the haplotype labels (HLA nomenclature such as \code{"A*02:01"},
    \code{"02:01"} or \code{"0201"}: give such columns as characters, since
    numbers lose their leading zeros).  Or a genotype file read by
    \code{\link{read_plink}} or \code{\link{read_vcf}}: its loci, their labels
    and the person ids of the file.}
  \item{loci, locus_label}{locus labels (give one of the two); by default
    what the names of a locus' two columns share, less a trailing separator
    and allele marker (\code{"DQB.a1"}, \code{"DQB.a2"} give \code{"DQB"};
    \code{"A_1"}, \code{"A_2"} give \code{"A"}), or \code{L1},
    \code{L2}, ... for unnamed columns.}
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
    and disappear when no list keeps them, rarest first and only within
    \code{max_lost}; \code{0} keeps all.  Haplotypes of frequency near zero
    would put the maximum likelihood at log-odds minus infinity (and make the
    survival fits' standard errors meaningless).}
  \item{max_lost}{the largest total posterior probability (summed over
    persons) that the pairs dropped by \code{min_freq} may hold: haplotypes
    below \code{min_freq} are dropped, rarest first, only while the pairs they
    take stay within it, so that the log-likelihood falls by about
    \code{max_lost} at most.  Rare haplotypes that persons really carry (a
    haplotype seen once has frequency 1/(2n)) are kept.  The fall is reported
    in \code{em$loglik_lost} and by \code{print}.}
  \item{miss_val}{values of \code{geno} that code a missing allele; by default
    \code{0} and \code{NA}, the usual coding of typing files.  To keep
    \code{0} as an allele, give \code{miss_val = NA}.  Codes usual for a
    missing allele (\code{"N"}, \code{"-"}, \code{"?"}, \code{"NA"},
    \code{"00"}, \code{"-9"}) that are not in \code{miss_val} are read as
    alleles, with a warning that names them.}
  \item{dosage}{instead of \code{geno}: a numeric matrix of SNP genotypes, one
    row per person and one column per SNP, holding the number of copies of the
    second allele (0, 1 or 2; \code{NA} missing), as PLINK and VCF readers
    return them.  \code{alleles} may then give the two allele labels, one pair
    for all SNPs or a list with one pair per SNP (default \code{"1"} and
    \code{"2"}); \code{loci} defaults to the column names.  The lists equal
    those of the equivalent allele pairs.  TRUE/FALSE values (carrier flags)
    are refused: they are not allele counts.}
  \item{min_posterior}{pruning threshold of the enumeration (see Details): a
    person's pair is kept while its posterior probability reaches this value;
    \code{0} keeps every compatible pair (the full product of the loci, which
    the memory guard may refuse).  In [0, 1).}
  \item{n_starts}{number of EM starts on the final lists: the first from the
    frequencies carried through the enumeration, the others random, drawn
    from a fixed seed of their own: the result depends on the data and the
    arguments alone, and R's random number stream is left untouched.  From 1
    to 1000.}
  \item{em_maxiter, em_tol}{each EM start stops when the log-likelihood
    changes by less than \code{em_tol} and no frequency by more than
    \code{em_tol}, or after \code{em_maxiter} iterations.}
  \item{memory_limit}{bytes: before each enumeration step and before the
    final lists are built, their size is estimated; above this bound the call
    stops with an error naming the locus and the persons responsible.  Kept
    in the result: matched fits (\code{hap_surv}, \code{hap_cif} with
    \code{matched = TRUE}) evaluate every donor-patient combination of a
    couple's list (m pairs give m^2 rows) and stop before they start when
    those rows would need more.}
  \item{x}{a \code{hap_pairs} object.}
  \item{\dots}{unused.}
}
\details{
The enumeration is progressive, never over the full product of the loci, and
each person's list follows that person's posterior.  Haplotypes grow one
locus at a time: each pair a person kept so far is extended by the person's
alleles at the next locus (the two orders of a heterozygote, a missing allele
by every allele seen there, a locus never typed by every pair of alleles;
a person typed at every locus so far lists every compatible pair of the
haplotypes so formed), the pairs are weighed under the frequencies carried
over, and the person's
pairs whose posterior probability falls below \code{min_posterior} are left
out (each person keeps the most probable ones).  One EM step weighs the
pairs of persons typed so far (an EM run to convergence on part of the loci
would give weight zero to haplotypes that only later loci support); the
pairs of a person once untyped at a locus of more than 4 alleles are weighed
by the EM run to convergence (one start, tolerance 1e-6), since only the
frequencies that the typed persons settle tell the likely alleles apart;
such a pair also goes on when the single EM step gives it 0.001 or more
(at most 1000 pairs of a person), as the maximum on the later loci may
need it.  The haplotypes are those that some kept pair names.  So a person
never typed at a locus costs the pairs kept times the allele pairs there, not
every pair of every haplotype.  At the last locus a short EM (30 steps) from
every start first prunes the same way, then the EM weighs what is left, and
the EM from \code{n_starts} starts runs to convergence on the final lists.
The number of pairs left out and their posterior probability (by this
pruning and by \code{min_freq}) are reported per person in \code{left_out}
and \code{dropped_mass}, and by \code{print}; the frequency fits and the
survival fits use the pruned lists.  Persons with the same genotype share
one enumeration.

Persons typed at only one locus, or at none, are valid input: their pairs
follow the haplotype frequencies, which they inform little (or, untyped
everywhere, not at all); \code{print} says how many there are.

\strong{How typing ambiguity enters.} Each row of \code{geno} gives, at each
locus, two alleles without their phase: the person's list holds every pair
of plausible haplotypes that splits the alleles of every locus between its
two haplotypes, so a person heterozygous at \eqn{k} loci has up to
\eqn{2^{k-1}} resolutions (each listed in both orders), and the
frequencies decide between them.  What a locus may hold is its allele list:
the alleles seen there in \code{geno}, or \code{alleles[[l]]} when given (a
longer list widens what a missing allele may be).  A missing allele
(\code{miss_val}) stands for any allele of that list; a locus not typed at
all (both alleles missing, common in registry HLA typing, where C or DQB1
were often left out) lets both haplotypes take any allele there, so the list
holds the pairs of plausible haplotypes that agree with the loci that were
typed (less those the enumeration prunes, above), usually more pairs than
for a typed person (see \code{npairs}).  Allele names are
kept as given, for example \code{"A*02:01"}, and joined by \code{sep} into
haplotype labels (\code{"A*02:01-B*07:02"}); the locus labels come from
column names such as \code{"A.1"}, \code{"A.2"}.  An ambiguous allele call
(\code{"A*02:01/02:05"}) is read as one allele of that name: expand such
typing into the compatible pairs yourself and give them as \code{pairs}.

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
  \item{dropped_mass}{per person, the posterior probability of the pairs
    left out by the pruning and by \code{min_freq} (each step's weight under
    that step's frequencies, combined over the steps).}
  \item{left_out}{per person, the number of pairs left out by the pruning
    and by \code{min_freq}.}
  \item{typed_loci}{per person, the number of loci with at least one allele
    typed (\code{NULL} for ready-made lists).}
  \item{pattern}{per person, the number of the person's distinct list.}
  \item{em}{the EM on the final lists: \code{loglik} (the best), the
    \code{iterations} and \code{converged} flag of the best start,
    \code{starts_loglik} (every start), \code{starts_at_best} (how many
    starts reached the best) and \code{loglik_lost} (how far \code{min_freq}
    lowered the log-likelihood of the lists).  The EM is accelerated by
    squared extrapolation of its steps, with a safeguard that keeps the
    log-likelihood from falling.}
  \item{sep}{the separator used in the labels.}
  \item{memory_limit}{the \code{memory_limit} the lists were held to.}
\code{as.data.frame} gives one row per listed pair: \code{person},
\code{hap1}, \code{hap2} (labels).
}
\seealso{\code{\link{hap_freq}}, \code{\link{hap_surv}}, \code{\link{hapsurv}},
  \code{\link{hlamatch}} and \code{\link{hlatyping}} for HLA typing.}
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

# HLA-like typing with 0 for a missing allele, and SNP dosages
hla <- data.frame(A.1 = c(1, 2, 1, 0), A.2 = c(3, 2, 2, 3),
                  B.1 = c(7, 8, 7, 7), B.2 = c(8, 8, 0, 7))
hap_pairs(hla)

# Registry HLA typing at five loci, some couples untyped at C or DQB1
data(hlamatch)
hla5 <- hlamatch[1:200, paste0(rep(c("A", "B", "C", "DRB1", "DQB1"), each = 2),
                                c(".1", ".2"))]
p5 <- hap_pairs(hla5, id = hlamatch$couple[1:200])
untyped <- is.na(hla5$C.1) | is.na(hla5$DQB1.1)
tapply(p5$npairs, untyped, max)    # longest lists: typed, untyped
M <- matrix(c(0, 1, 2, 1, 1, 1, 0, NA), 4, dimnames = list(NULL, c("rs1", "rs2")))
hap_pairs(dosage = M, alleles = c("C", "T"))
}
