// A person's design rows at one grid time: the row weights w = pi S, the
// sums W, E, N over the rows with their derivatives in theta and in A(t-),
// and the summaries rho, Xbar, Xtil, Zstar, drho, DX and DA formed from the
// sums.  Both survival engines form a general person's terms with these
// functions, so the two compute them in one order of operations.
//
// Nothing here allocates: the caller hands over its work arrays through the
// records below.  A call writes only what its records point to, so persons
// may be formed side by side on threads, each with its own arrays.
#ifndef QUORVANE_KIT_PERSON_ROWS_H
#define QUORVANE_KIT_PERSON_ROWS_H

// Sizes the sums of a person are formed with.
struct RowShape {
    int px;     // entries of x(h)
    int pz;     // entries of z(h)
    int np;     // entries of theta
    int off;    // first gamma entry of theta
    bool beta;  // beta estimated: the sums have derivatives in beta
};

// One row's factors at a grid time.
struct RowWeight {
    double e;   // exp(z'beta)
    double q;   // -max(x'A, 0) e, the log of S
    double S;   // exp(q), the row's survival factor
    double w;   // prior S; the caller may floor a negative value
    double we;  // w e, taken before any floor of w
};

// A person's sums over its rows (caller's arrays, np blocks of px for dN,
// px blocks of px for dNA).
struct PersonRowSums {
    double W, E;
    double* N;    // px: sum w e x
    double* dW;   // np
    double* dE;   // np
    double* dN;   // np blocks of px
    double* dWA;  // px: dW/dA_l(t-)
    double* dNA;  // px blocks of px: dN/dA_l(t-)
};

// A person's summaries from its sums (caller's arrays; drho, DX and DA may
// be null when not wanted).
struct PersonSummaries {
    double rho;    // W / E
    double* Xbar;  // px: N / W
    double* Xtil;  // px: rho Xbar
    double* Zstar; // np: dE / E - dW / W
    double* drho;  // np: d rho / d theta
    double* DX;    // np blocks of px: dXbar / dtheta_k
    double* DA;    // px blocks of px: dXbar / dA_l(t-)
};

// The row with design x (px entries), exp(z'beta) = e and prior weight
// prior, at cumulative coefficients A(t-).
RowWeight row_weight(const double* x, int px, const double* A, double e, double prior);

// Zero the sums; with derivatives false only W, E, N, dW and dE.
void clear_row_sums(PersonRowSums& sums, const RowShape& shape, bool derivatives);

// Row weight rw of design x, z into the sums: N, W, E, the beta parts of dW,
// dE (and dN with derivatives) and, with derivatives, dWA and dNA.
void add_row(PersonRowSums& sums, const RowShape& shape, const RowWeight& rw, const double* x,
             const double* z, bool derivatives);

// The gamma part of a row whose prior has gradient factor g (ng entries) in
// gamma: dw = factor S g and d(w e) = factor S e g, into dW, dE (and dN with
// derivatives) from position shape.off on.
void add_row_gamma(PersonRowSums& sums, const RowShape& shape, const RowWeight& rw,
                   double factor, const double* g, int ng, const double* x, bool derivatives);

// rho, Xbar, Xtil and Zstar from the sums, and drho, DX and DA where the
// summaries ask for them.
void person_summaries(const PersonRowSums& sums, const RowShape& shape, PersonSummaries& out);

#endif
