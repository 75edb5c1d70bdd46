/*
 * Validates a pair list before its numbers serve as array indices: the haplotype count, each
 * person's pair count and both members of each pair. The first violation ends the call through
 * Rf_error, which does not return.
 */
#include "genotype/genotype.h"

#include "toolkit/host.h"

void check_pair_list(const int* pairs, const int* npairs, int npersons, int nhap) {
    // With no haplotype every frequency array would have negative length.
    if (nhap < 1) Rf_error("pair list: the number of haplotypes is %d; at least 1 is needed", nhap);
    // Runs on across persons, two entries per pair: with counts 2 and 1, person 1's pair starts at
    // pairs[4].
    long offset = 0;
    for (int i = 0; i < npersons; ++i) {
        if (npairs[i] < 0)
            Rf_error("pair list: person %d (counting from 0) has a negative number of pairs (%d)",
                     i, npairs[i]);
        for (int j = 0; j < npairs[i]; ++j, offset += 2) {
            const int a = pairs[offset], b = pairs[offset + 1];
            if (a < 0 || a >= nhap || b < 0 || b >= nhap)
                Rf_error("pair list: pair %d of person %d (counting from 0) is (%d, %d); "
                         "haplotype numbers must lie in 0 .. %d",
                         j, i, a, b, nhap - 1);
        }
    }
}
