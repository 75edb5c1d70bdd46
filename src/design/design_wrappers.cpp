// Wrappers of the design callbacks on records: copy the rows and the pairs
// (as doubles) into call-local storage, run the evaluator into a zeroed
// output and copy that into result.  The storage is listed in the call's
// ledger, so a failing design call leaks nothing; a callback hands it back
// when it returns, since a fit calls it for every pair of every person.
#include "design/design_callbacks.h"

#include <cstring>

#include "toolkit/call_storage.h"

namespace {

// Call-local copies of one callback's inputs and its output, one block.
struct Copies {
    double* block;
    double* x;
    double* z;
    double* pair1;
    double* pair2;
    double* out;
};

void copy_row(const vector* row, double* dst) {
    if (row->length > 0) std::memcpy(dst, row->entries, sizeof(double) * row->length);
}

void copy_pair(const int* pair, double* dst) {
    dst[0] = pair[0];
    dst[1] = pair[1];
}

// zrow and pair2 may be null for the variants without them.
Copies make_copies(const vector* xrow, const vector* zrow, const int* pair1, const int* pair2,
                   int outlength) {
    const int zlength = zrow ? zrow->length : 0;
    Copies c;
    c.block = scratch<double>(static_cast<std::size_t>(xrow->length) + zlength + 4 + outlength);
    c.x = c.block;
    c.z = c.x + xrow->length;
    c.pair1 = c.z + zlength;
    c.pair2 = c.pair1 + 2;
    c.out = c.pair2 + 2;
    copy_row(xrow, c.x);
    if (zrow) copy_row(zrow, c.z);
    copy_pair(pair1, c.pair1);
    if (pair2) copy_pair(pair2, c.pair2);
    return c;
}

void finish(Copies& c, vector* result) {
    if (result->length > 0)
        std::memcpy(result->entries, c.out, sizeof(double) * result->length);
    call_free(c.block);
}

}  // namespace

void haplodesign(vector* xrow, int* pair, vector* result, SEXP designcall, SEXP env) {
    Copies c = make_copies(xrow, nullptr, pair, nullptr, result->length);
    designeval(c.x, c.pair1, designcall, c.out, env, xrow->length, result->length);
    finish(c, result);
}

void Fhaplodes(vector* xrow, int* pair, vector* result, SEXP designcall, SEXP env) {
    haplodesign(xrow, pair, result, designcall, env);
}

void FhaplodesMM(vector* xrow, vector* zrow, int* pair, vector* result, SEXP designcall,
                 SEXP env) {
    Copies c = make_copies(xrow, zrow, pair, nullptr, result->length);
    Fdesigneval(c.x, c.z, c.pair1, designcall, c.out, env, xrow->length, zrow->length,
                result->length);
    finish(c, result);
}

void haplodesignM(vector* xrow, int* donorpair, int* patientpair, vector* result,
                  SEXP designcall, SEXP env) {
    Copies c = make_copies(xrow, nullptr, donorpair, patientpair, result->length);
    designevalM(c.x, c.pair1, c.pair2, designcall, c.out, env, xrow->length, result->length);
    finish(c, result);
}

void haplodesignMM(vector* xrow, vector* zrow, int* donorpair, int* patientpair,
                   vector* result, SEXP designcall, SEXP env) {
    Copies c = make_copies(xrow, zrow, donorpair, patientpair, result->length);
    designevalMM(c.x, c.z, c.pair1, c.pair2, designcall, c.out, env, xrow->length,
                 zrow->length, result->length);
    finish(c, result);
}
