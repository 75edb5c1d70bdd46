#include "kit/step_maps.h"

#include <algorithm>
#include <cstring>

#include "kit/dense_blocks.h"

namespace {

long node_phi(const StepMaps& m, int node) { return static_cast<long>(node) * m.d * m.d; }
long node_M(const StepMaps& m, int node) { return static_cast<long>(node) * m.d * m.w; }

// (phi, M) = later o earlier: (Phi2 Phi1, Phi2 M1 + M2).  out may not alias
// the inputs.
void compose(int d, int w, const double* phi2, const double* M2, const double* phi1,
             const double* M1, double* phi_out, double* M_out) {
    mat_mult(phi2, d, d, phi1, d, false, false, phi_out);
    std::copy(M2, M2 + static_cast<long>(d) * w, M_out);
    mat_mult(phi2, d, d, M1, w, false, true, M_out);
}

void set_identity(double* phi, double* M, int d, int w) {
    std::memset(phi, 0, sizeof(double) * d * d);
    std::memset(M, 0, sizeof(double) * d * w);
    for (int c = 0; c < d; ++c) phi[c + d * c] = 1.0;
}

// Z -> phi Z + M u in place.
void act(int d, int w, const double* phi, const double* M, double* Z, const double* u,
         double* tmp) {
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        for (int t = 0; t < d; ++t) s += phi[r + d * t] * Z[t];
        if (u)
            for (int c = 0; c < w; ++c) s += M[r + d * c] * u[c];
        tmp[r] = s;
    }
    std::memcpy(Z, tmp, sizeof(double) * d);
}

}  // namespace

long step_maps_doubles(int nsteps, int d, int w) {
    long leaves = 1;
    while (leaves < nsteps) leaves *= 2;
    const long dd = static_cast<long>(d) * d, dw = static_cast<long>(d) * w;
    return 2 * leaves * (dd + dw) + d;
}

void step_maps_init(StepMaps& m, double* block, int nsteps, int d, int w) {
    m.nsteps = nsteps;
    m.d = d;
    m.w = w;
    m.leaves = 1;
    while (m.leaves < nsteps) m.leaves *= 2;
    const long dd = static_cast<long>(d) * d, dw = static_cast<long>(d) * w;
    m.phi = block;
    m.M = block + 2 * m.leaves * dd;
    m.work = m.M + 2 * m.leaves * dw;
    for (int node = 1; node < 2 * m.leaves; ++node)
        set_identity(m.phi + node_phi(m, node), m.M + node_M(m, node), d, w);
}

double* step_map_phi(StepMaps& m, int s) { return m.phi + node_phi(m, m.leaves + s); }
double* step_map_M(StepMaps& m, int s) { return m.M + node_M(m, m.leaves + s); }

void step_maps_build(StepMaps& m) {
    // node v covers its children 2v (earlier steps) and 2v + 1 (later)
    for (int v = m.leaves - 1; v >= 1; --v)
        compose(m.d, m.w, m.phi + node_phi(m, 2 * v + 1), m.M + node_M(m, 2 * v + 1),
                m.phi + node_phi(m, 2 * v), m.M + node_M(m, 2 * v), m.phi + node_phi(m, v),
                m.M + node_M(m, v));
}

void step_maps_apply(StepMaps& m, int lo, int hi, double* Z, const double* u) {
    if (lo > hi) return;
    double* tmp = m.work;
    // The blocks that tile lo .. hi, earliest first, act on Z in turn: the
    // ones met from the left in increasing order, those from the right
    // collected and then applied in reverse.
    int right[64];
    int nright = 0;
    for (int l = lo + m.leaves, r = hi + m.leaves + 1; l < r; l /= 2, r /= 2) {
        if (l & 1) {
            act(m.d, m.w, m.phi + node_phi(m, l), m.M + node_M(m, l), Z, u, tmp);
            ++l;
        }
        if (r & 1) right[nright++] = --r;
    }
    while (nright > 0) {
        const int v = right[--nright];
        act(m.d, m.w, m.phi + node_phi(m, v), m.M + node_M(m, v), Z, u, tmp);
    }
}
