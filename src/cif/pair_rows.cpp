// Set-up shared by the competing-risks fits: input checks, the rows of every
// person with their prior weights, and the designs evaluated once per row.
#include <cstring>

#include "cif/cif_data.h"
#include "design/design_callbacks.h"
#include "entries/cif_entries.h"
#include "genotype/genotype.h"
#include "genotype/pair_prior.h"
#include "toolkit/call_storage.h"

namespace {

bool couples(const PairRows& rows) { return rows.pairing == Pairing::couple; }

int rows_of(int K, Pairing pairing) { return pairing == Pairing::couple ? K * K : K; }

matrix* copy_covariates(const double* values, int n, int ncol) {
    matrix* M = new_matrix(n, ncol);
    if (n > 0 && ncol > 0) std::memcpy(M->entries, values, sizeof(double) * n * ncol);
    return M;
}

// Person i's rows: their pairs and prior weights omega_r = w_r / N from the
// pairs' priors P (K of them, sum S; see person_weights()); returns N.
double place_rows(PairRows& rows, int i, int pairbase, int K, const double* P, double S) {
    if (!(S > 0.0))
        Rf_error("person %d: the compatible haplotype pairs have total probability 0", i);
    const bool cp = couples(rows);
    const double N = cp ? S * S : S;
    const int r0 = rows.first[i];
    for (int k = 0; k < K; ++k)
        for (int m = 0; m < (cp ? K : 1); ++m) {
            const int r = r0 + (cp ? k * K + m : k);
            rows.hd[r] = 2 * (pairbase + k);
            rows.hp[r] = 2 * (pairbase + (cp ? m : k));
            rows.omega[r] = (cp ? P[k] * P[m] : P[k]) / N;
        }
    return N;
}

// d omega = dw / N - omega dN / N, dN = sum of dw, for one parameter: slope
// holds dw / N of the person's rows r0 .. r1-1, `stride` apart.
void take_out_normaliser(double* slope, std::size_t stride, const PairRows& rows, int r0, int r1) {
    double dN = 0.0;  // sum of dw / N
    for (int r = r0; r < r1; ++r) dN += slope[(r - r0) * stride];
    for (int r = r0; r < r1; ++r) slope[(r - r0) * stride] -= rows.omega[r] * dN;
}

// Prior weights of person i's rows.  Single pairs k: w_k = P_k over S = sum P_k.
// Couple combinations (k, m): w_km = P_k P_m over S^2.  With g_k the gradient of
// P_k, dw_k = g_k, dw_km = g_k P_m + P_k g_m, and for omega = w / N
//   d omega = dw / N - omega dN / N,   dN = sum of dw,
// so dF/d(parameters) = sum_r d omega_r F_r for any person's F = sum omega_r F_r.
void person_weights(const CifData& d, matrix* Fq, PairRows& rows, int i, int pairbase,
                    double* P, matrix* g, vector* grad) {
    const int K = d.npairs[i];
    int q = d.q;
    int nhap = d.nhap;
    const bool freq_free = rows.domega != nullptr;
    double S = 0.0;
    for (int k = 0; k < K; ++k) {
        const int offset = 2 * (pairbase + k);
        P[k] = pair_prior(d.pairs + offset, d.freq);
        S += P[k];
        if (freq_free) {
            fDUeta(offset, d.pairs, &nhap, &q, d.freq, Fq, grad);
            for (int l = 0; l < q; ++l) ME(g, k, l) = VE(grad, l);
        }
    }
    const double N = place_rows(rows, i, pairbase, K, P, S);
    if (!freq_free) return;
    const bool cp = couples(rows);
    const int r0 = rows.first[i], r1 = rows.first[i + 1];
    for (int k = 0; k < K; ++k)
        for (int m = 0; m < (cp ? K : 1); ++m) {
            const int r = r0 + (cp ? k * K + m : k);
            for (int l = 0; l < q; ++l)
                ME(rows.domega, r, l) =
                    (cp ? ME(g, k, l) * P[m] + P[k] * ME(g, m, l) : ME(g, k, l)) / N;
        }
    for (int l = 0; l < q; ++l) take_out_normaliser(&ME(rows.domega, r0, l), 1, rows, r0, r1);
}

// The design is the identity: one frequency parameter per non-reference haplotype.
bool one_parameter_per_haplotype(const CifData& d) {
    const int K = d.nhap - 1;
    if (K < 1 || d.q != K) return false;
    for (int l = 0; l < K; ++l)
        for (int k = 0; k < K; ++k)
            if (d.freqdesign[k + static_cast<std::size_t>(K) * l] != (k == l ? 1.0 : 0.0))
                return false;
    return true;
}

// The person's own haplotypes: the distinct non-reference haplotypes of its
// pairs, in order of first appearance.  place (nhap values, all -1) marks
// them on the way and is left all -1.
int own_haplotypes(const CifData& d, int i, int pairbase, int* own, int* place) {
    const int K = d.nhap - 1;
    int count = 0;
    for (int k = 0; k < 2 * d.npairs[i]; ++k) {
        const int h = d.pairs[2 * pairbase + k];
        if (h < K && place[h] < 0) {
            place[h] = count;
            own[count++] = h;
        }
    }
    for (int j = 0; j < count; ++j) place[own[j]] = -1;
    return count;
}

// person_weights() with d omega kept by own haplotypes.  The gradient of a
// pair prior in the parameters is alpha Df plus at most two own entries
// (pair_prior_gradient_terms); g holds person i's pairs' own entries (K x L)
// and galpha their alphas, so that, as there,
//   d omega = dw / N - omega dN / N
// splits into own coefficients and a multiple of Df.
void person_weights_by_own(const CifData& d, PairRows& rows, int i, int pairbase, double fsum,
                           double* P, double* g, double* galpha, int* place) {
    OwnSlopes& o = rows.own;
    const int K = d.npairs[i];
    const int L = o.first[i + 1] - o.first[i];
    const int* own = o.hap + o.first[i];
    for (int j = 0; j < L; ++j) place[own[j]] = j;
    double S = 0.0;
    for (int k = 0; k < K; ++k) {
        const int* pair = d.pairs + 2 * (pairbase + k);
        P[k] = pair_prior(pair, d.freq);
        S += P[k];
        int at[2];
        double weight[2];
        double* gk = g + static_cast<std::size_t>(k) * L;
        for (int j = 0; j < L; ++j) gk[j] = 0.0;
        const int count =
            pair_prior_gradient_terms(pair[0], pair[1], d.freq, d.nhap, fsum, at, weight, &galpha[k]);
        for (int j = 0; j < count; ++j) gk[place[at[j]]] += weight[j];
    }
    for (int j = 0; j < L; ++j) place[own[j]] = -1;
    const double N = place_rows(rows, i, pairbase, K, P, S);
    const bool cp = couples(rows);
    const int r0 = rows.first[i], r1 = rows.first[i + 1];
    double* coef = o.coef + o.coef_first[i];
    for (int k = 0; k < K; ++k)
        for (int m = 0; m < (cp ? K : 1); ++m) {
            const int r = r0 + (cp ? k * K + m : k);
            const double* gk = g + static_cast<std::size_t>(k) * L;
            const double* gm = g + static_cast<std::size_t>(m) * L;
            double* c = coef + static_cast<std::size_t>(r - r0) * L;
            for (int j = 0; j < L; ++j) c[j] = (cp ? gk[j] * P[m] + P[k] * gm[j] : gk[j]) / N;
            o.common[r] = (cp ? galpha[k] * P[m] + P[k] * galpha[m] : galpha[k]) / N;
        }
    for (int j = 0; j < L; ++j) take_out_normaliser(coef + j, L, rows, r0, r1);
    take_out_normaliser(o.common + r0, 1, rows, r0, r1);
}

// Lays out rows.own (each person's own haplotypes and room for its rows'
// coefficients) and fills it with the rows' weights.
void weights_by_own(const CifData& d, PairRows& rows, int Kmax) {
    const int K = d.nhap - 1;
    OwnSlopes& o = rows.own;
    int* place = scratch<int>(d.nhap);
    for (int h = 0; h < d.nhap; ++h) place[h] = -1;
    o.first = scratch<int>(static_cast<std::size_t>(d.n) + 1);
    o.coef_first = scratch<std::size_t>(static_cast<std::size_t>(d.n) + 1);
    std::size_t listed = 0;
    for (int i = 0; i < d.n; ++i) listed += 2 * static_cast<std::size_t>(d.npairs[i]);
    int* own = scratch<int>(listed);
    int Lmax = 0;
    for (int i = 0, pairbase = 0; i < d.n; pairbase += d.npairs[i], ++i) {
        const int L = own_haplotypes(d, i, pairbase, own + o.first[i], place);
        o.first[i + 1] = o.first[i] + L;
        o.coef_first[i + 1] =
            o.coef_first[i] + static_cast<std::size_t>(L) * (rows.first[i + 1] - rows.first[i]);
        if (L > Lmax) Lmax = L;
    }
    o.hap = own;
    o.coef = scratch<double>(o.coef_first[d.n]);
    o.common = scratch<double>(rows.total);
    o.Df = scratch<double>(K);
    double fsum = 0.0;
    for (int k = 0; k < K; ++k) {
        o.Df[k] = d.freq[k];
        fsum += d.freq[k];
    }
    double* P = scratch<double>(Kmax);
    double* g = scratch<double>(static_cast<std::size_t>(Kmax) * Lmax);
    double* galpha = scratch<double>(Kmax);
    for (int i = 0, pairbase = 0; i < d.n; pairbase += d.npairs[i], ++i)
        person_weights_by_own(d, rows, i, pairbase, fsum, P, g, galpha, place);
}

void print_pair(const char* format, const CifData& d, int offset) {
    Rprintf(format, d.pairs[offset], d.pairs[offset + 1]);
}

// The set-up design block of one row (trace >= 3).
void trace_design_row(const CifData& d, const PairRows& rows, int i, int r, vector* xrow,
                      vector* zrow, vector* xres, vector* zres) {
    const bool cp = couples(rows);
    Rprintf("======Design =================== \n");
    Rprintf(" person %d  \n", i);
    if (cp) {
        print_pair(" haplotypes Donor hap1 hap2 %d %d  \n", d, rows.hd[r]);
        print_pair(" haplotypes Patient hap1 hap2 %d %d  \n", d, rows.hp[r]);
    } else {
        print_pair(" haplotypes hap1 hap2 %d %d  \n", d, rows.hd[r]);
    }
    if (!zrow) {
        Rprintf(" design, x \n");
        print_vec(xrow);
        Rprintf(" design, x(h) \n");
        print_vec(xres);
    } else {
        Rprintf(cp ? " design, x, z \n" : " design, x,z \n");
        print_vec(xrow);
        print_vec(zrow);
        Rprintf(cp ? " design, x(h), z(h) \n" : " design, x(h),z(h) \n");
        print_vec(xres);
        print_vec(zres);
    }
    const int a = rows.hd[r];
    Rprintf("probability for haplotype pair Donor %lf %d %d \n", pair_prior(d.pairs + a, d.freq), d.pairs[a],
            d.pairs[a + 1]);
    if (cp) {
        const int b = rows.hp[r];
        Rprintf("probability for haplotype pair Patient %lf %d %d \n", pair_prior(d.pairs + b, d.freq),
                d.pairs[b], d.pairs[b + 1]);
    }
}

PairRows& with_covariates(const CifData& d, const ZDesign* z, PairRows& rows) {
    rows.X0 = copy_covariates(d.X, d.n, d.ncolX);
    rows.xdes = new_matrix(rows.total, d.px);
    if (z) {
        rows.Z0 = copy_covariates(z->Z, d.n, z->ncolZ);
        rows.zdes = new_matrix(rows.total, z->pz);
    }
    return rows;
}

}  // namespace

void evaluate_designs(const CifData& d, const ZDesign* z, PairRows& rows) {
    vector* xrow = new_vector(d.ncolX);
    vector* xres = new_vector(d.px);
    vector* zrow = z ? new_vector(z->ncolZ) : nullptr;
    vector* zres = z ? new_vector(z->pz) : nullptr;
    for (int i = 0; i < d.n; ++i) {
        extract_row(rows.X0, i, xrow);
        if (z) extract_row(rows.Z0, i, zrow);
        for (int r = rows.first[i]; r < rows.first[i + 1]; ++r) {
            int* h = d.pairs + rows.hd[r];
            int* hp = d.pairs + rows.hp[r];
            if (couples(rows)) {
                if (z) {
                    haplodesignMM(xrow, zrow, h, hp, xres, d.xdesign, d.env);
                    haplodesignMM(xrow, zrow, h, hp, zres, z->zdesign, d.env);
                } else {
                    haplodesignM(xrow, h, hp, xres, d.xdesign, d.env);
                }
            } else if (z) {
                FhaplodesMM(xrow, zrow, h, xres, d.xdesign, d.env);
                FhaplodesMM(xrow, zrow, h, zres, z->zdesign, d.env);
            } else {
                Fhaplodes(xrow, h, xres, d.xdesign, d.env);
            }
            replace_row(rows.xdes, r, xres);
            if (z) replace_row(rows.zdes, r, zres);
            if (d.trace >= 3) trace_design_row(d, rows, i, r, xrow, zrow, xres, zres);
        }
    }
}

void check_cif_data(const CifData& d) {
    if (d.T < 1) Rf_error("'Ntimes' must be at least 1, not %d", d.T);
    if (d.n < 0) Rf_error("'npersons' must not be negative");
    if (d.nclust < 1 && d.n > 0) Rf_error("'nclust' must be at least 1, not %d", d.nclust);
    for (int i = 0; i < d.n; ++i)
        if (d.cluster[i] < 0 || d.cluster[i] >= d.nclust)
            Rf_error("cluster %d of person %d is outside 0 .. %d", d.cluster[i], i,
                     d.nclust - 1);
    if (!d.freqfixed && d.nclust > d.n)
        Rf_error("'nclust' (%d) exceeds the %d rows of 'iidfreq'", d.nclust, d.n);
    check_pair_list(d.pairs, d.npairs, d.n, d.nhap);
}

PairRows pair_rows(const CifData& d, const ZDesign* z, Pairing pairing) {
    PairRows rows{};
    rows.pairing = pairing;
    rows.first = scratch<int>(static_cast<std::size_t>(d.n) + 1);
    int Kmax = 0;
    for (int i = 0; i < d.n; ++i) {
        rows.first[i + 1] = rows.first[i] + rows_of(d.npairs[i], pairing);
        if (d.npairs[i] > Kmax) Kmax = d.npairs[i];
    }
    rows.total = rows.first[d.n];
    rows.hd = scratch<int>(rows.total);
    rows.hp = scratch<int>(rows.total);
    rows.omega = scratch<double>(rows.total);

    if (!d.freqfixed && one_parameter_per_haplotype(d)) {
        weights_by_own(d, rows, Kmax);
        return with_covariates(d, z, rows);
    }
    matrix* Fq = nullptr;  // the frequency design as a record
    matrix* g = nullptr;   // gradients of the person's pair priors, one row per pair
    vector* grad = nullptr;
    if (!d.freqfixed) {
        rows.domega = new_matrix(rows.total, d.q);
        Fq = copy_covariates(d.freqdesign, d.nhap - 1, d.q);
        g = new_matrix(Kmax, d.q);
        grad = new_vector(d.q);
    }
    double* P = scratch<double>(Kmax);
    for (int i = 0, pairbase = 0; i < d.n; pairbase += d.npairs[i], ++i)
        person_weights(d, Fq, rows, i, pairbase, P, g, grad);
    return with_covariates(d, z, rows);
}

void trace_person_rows(const CifData& d, const PairRows& rows, int person, int timepoint) {
    vector* row = new_vector(rows.xdes->ncol);
    vector* cov = new_vector(rows.X0->ncol);
    vector* zrow = rows.zdes ? new_vector(rows.zdes->ncol) : nullptr;
    vector* zcov = rows.zdes ? new_vector(rows.Z0->ncol) : nullptr;
    extract_row(rows.X0, person, cov);
    if (zcov) extract_row(rows.Z0, person, zcov);
    for (int r = rows.first[person]; r < rows.first[person + 1]; ++r) {
        Rprintf("timepoint=%d person=%d #haplotype-pairs=%d \n", timepoint, person,
                d.npairs[person]);
        print_pair("Donor haplotype1=%d haplotype2=%d  \n", d, rows.hd[r]);
        if (couples(rows)) print_pair("Patient haplotype1=%d haplotype2=%d  \n", d, rows.hp[r]);
        Rprintf("input x and f(x,h) design depending on haplotype \n");
        print_vec(cov);
        print_vec(extract_row(rows.xdes, r, row));
        if (zrow) {
            Rprintf("input z and f(z,h) design depending on haplotype \n");
            print_vec(zcov);
            print_vec(extract_row(rows.zdes, r, zrow));
        }
    }
    // Traced for every listed person at every grid time: handed back now.
    free_vecs(&row, &cov, nullptr);
    if (zrow) free_vecs(&zrow, &zcov, nullptr);
}

matrix* frequency_iid(const CifData& d) {
    matrix* a = new_matrix(d.nclust, d.q);
    for (int c = 0; c < d.nclust; ++c)
        for (int l = 0; l < d.q; ++l) ME(a, c, l) = d.iidfreq[c + static_cast<long>(d.n) * l];
    return a;
}

matrix** iid_records(int nclust, int T, int px) {
    matrix** iid = scratch<matrix*>(nclust);
    for (int c = 0; c < nclust; ++c) iid[c] = new_matrix(T, px);
    return iid;
}

void constancy_tests(const CifData& d, matrix** iid) {
    int T = d.T, px = d.px, nsim = d.nsim, trim = d.trim, nclust = d.nclust,
        testtype = d.testtype;
    double* zero_diffvar = scratch<double>(static_cast<std::size_t>(px + 1) * T);
    comptestfunc(const_cast<double*>(d.times), &T, &px, d.est, d.estvar, zero_diffvar, &nsim,
                 d.simstat, d.obsstat, d.obsproc, d.simproc, iid, &trim, &nclust, d.bconst,
                 &testtype);
}
