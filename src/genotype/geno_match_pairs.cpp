// The ordered pairs of a given haplotype set that are compatible with each of
// a list of genotypes.  A haplotype can be one half of a pair only if at every
// locus with both alleles typed its allele is one of them; among those halves
// a pair is compatible when at every typed locus the two alleles are the
// genotype's (one typed allele needs to appear in the pair; none matches all).
#include <climits>

#include "entries/genotype_entries.h"
#include "toolkit/call_storage.h"

namespace {

struct Haplotypes {
    const int* alleles;  // nhap x nloci, column-major
    int nhap, nloci;
    int at(int h, int l) const { return alleles[h + static_cast<std::size_t>(nhap) * l]; }
};

bool half_compatible(const Haplotypes& H, int h, const int* g) {
    for (int l = 0; l < H.nloci; ++l) {
        const int x = g[2 * l], y = g[2 * l + 1];
        if (x > 0 && y > 0 && H.at(h, l) != x && H.at(h, l) != y) return false;
    }
    return true;
}

bool pair_compatible(const Haplotypes& H, int a, int b, const int* g) {
    for (int l = 0; l < H.nloci; ++l) {
        const int x = g[2 * l], y = g[2 * l + 1];
        const int p = H.at(a, l), q = H.at(b, l);
        if (x > 0 && y > 0) {
            if (!((p == x && q == y) || (p == y && q == x))) return false;
        } else if (x > 0 || y > 0) {
            const int k = (x > 0) ? x : y;
            if (p != k && q != k) return false;
        }
    }
    return true;
}

}  // namespace

void genoMatchPairs(int* nhap, int* nloci, int* hapalleles, int* ngeno, int* geno, int* fill,
                    int* npairs, int* pairs) {
    guarded_call([&] {
        const Haplotypes H{hapalleles, *nhap, *nloci};
        int* halves = scratch<int>(H.nhap);
        int* gi = scratch<int>(2 * static_cast<std::size_t>(H.nloci));
        std::size_t out = 0;
        for (int i = 0; i < *ngeno; ++i) {
            R_CheckUserInterrupt();
            for (int l = 0; l < 2 * H.nloci; ++l)
                gi[l] = geno[i + static_cast<std::size_t>(*ngeno) * l];
            int m = 0;
            for (int h = 0; h < H.nhap; ++h)
                if (half_compatible(H, h, gi)) halves[m++] = h;
            int count = 0;
            for (int r = 0; r < m; ++r)
                for (int s = 0; s < m; ++s)
                    if (pair_compatible(H, halves[r], halves[s], gi)) {
                        if (count == INT_MAX)
                            Rf_error("genotype %d has more than %d compatible pairs", i + 1,
                                     INT_MAX);
                        ++count;
                        if (*fill) {
                            pairs[out++] = halves[r];
                            pairs[out++] = halves[s];
                        }
                    }
            npairs[i] = count;
        }
        call_free(halves);
        call_free(gi);
    });
}
