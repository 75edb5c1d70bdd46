// Per-step linear recursions composed over ranges of steps.  Step s maps a
// d-vector Z by Z -> Phi_s Z + M_s u, for a w-vector u that stays fixed over
// a range (a person's features during a stay in the risk set).  Over steps
// lo .. hi the composed map is again Z -> Phi Z + M u, with
// Phi = Phi_hi ... Phi_lo and M = sum_s Phi_hi ... Phi_{s+1} M_s; a tree of
// the compositions over blocks of steps gives it in O(log T) products, so a
// person's state at any step follows from its state at an earlier one
// without a visit to the steps between, and without inverting any Phi_s.
#ifndef QUORVANE_KIT_STEP_MAPS_H
#define QUORVANE_KIT_STEP_MAPS_H

struct StepMaps {
    int nsteps, d, w;
    int leaves;     // a power of two >= nsteps
    double* phi;    // 2 leaves blocks of d x d, node-major
    double* M;      // 2 leaves blocks of d x w
    double* work;   // d doubles
};

// Doubles the maps of steps 0 .. nsteps-1 need.
long step_maps_doubles(int nsteps, int d, int w);

// Carves the maps from block (zero-filled, step_maps_doubles long); every
// step starts as the identity with M_s = 0.
void step_maps_init(StepMaps& m, double* block, int nsteps, int d, int w);
// Phi_s (d x d) and M_s (d x w) of step s, column-major; set every step
// before step_maps_build().
double* step_map_phi(StepMaps& m, int s);
double* step_map_M(StepMaps& m, int s);
// The compositions over the blocks of steps.
void step_maps_build(StepMaps& m);

// Z (d) -> Phi Z + M u over steps lo .. hi (nothing when lo > hi); with u
// null the maps act as Z -> Phi Z.
void step_maps_apply(StepMaps& m, int lo, int hi, double* Z, const double* u);

#endif
