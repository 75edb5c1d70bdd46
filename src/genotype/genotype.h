// The haplotype-frequency model's own helpers, beside its entries
// (entries/genotype_entries.h).
#ifndef QUORVANE_GENOTYPE_GENOTYPE_H
#define QUORVANE_GENOTYPE_GENOTYPE_H

// Stops the call with an R error when a pair count is negative or a pair names
// a haplotype outside 0 .. nhap-1 (such a pair would read outside the
// frequencies).  Every entry that takes a pair list calls it at set-up.
void check_pair_list(const int* pairs, const int* npairs, int npersons, int nhap);

#endif
