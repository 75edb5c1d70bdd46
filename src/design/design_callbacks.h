// Design callbacks: bind a person's covariate rows and haplotype pair(s) to
// the host variables "x", "z", "h", "hd", "hp" in `env`, evaluate the user's
// design call there and copy its first result->length values into result.
// Haplotype numbers reach R unshifted (0-based).
#ifndef QUORVANE_DESIGN_DESIGN_CALLBACKS_H
#define QUORVANE_DESIGN_DESIGN_CALLBACKS_H

#include "toolkit/matrix.h"

// One pair, one covariate row: binds "x", "h".
QV_EXPORT void haplodesign(vector* xrow, int* pair, vector* result, SEXP designcall, SEXP env);
QV_EXPORT void Fhaplodes(vector* xrow, int* pair, vector* result, SEXP designcall, SEXP env);
QV_EXPORT void designeval(double* x, double* pair, SEXP designcall, double* out, SEXP env,
                          int xlength, int outlength);
// One pair, two covariate rows: binds "z", "x", "h".
QV_EXPORT void FhaplodesMM(vector* xrow, vector* zrow, int* pair, vector* result,
                           SEXP designcall, SEXP env);
QV_EXPORT void Fdesigneval(double* x, double* z, double* pair, SEXP designcall, double* out,
                           SEXP env, int xlength, int zlength, int outlength);
// Donor and patient pairs, one covariate row: binds "x", "hd", "hp".
QV_EXPORT void haplodesignM(vector* xrow, int* donorpair, int* patientpair, vector* result,
                            SEXP designcall, SEXP env);
QV_EXPORT void designevalM(double* x, double* donor, double* patient, SEXP designcall,
                           double* out, SEXP env, int xlength, int outlength);
// Donor and patient pairs, two covariate rows: binds "x", "z", "hd", "hp".
QV_EXPORT void haplodesignMM(vector* xrow, vector* zrow, int* donorpair, int* patientpair,
                             vector* result, SEXP designcall, SEXP env);
QV_EXPORT void designevalMM(double* x, double* z, double* donor, double* patient,
                            SEXP designcall, double* out, SEXP env, int xlength, int zlength,
                            int outlength);
// A new R double vector holding the n values.
QV_EXPORT SEXP mkansv(double* values, int n);
QV_EXPORT SEXP mkansvM(double* values, int n);

#endif
