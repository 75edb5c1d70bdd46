// Test bridge of the competing-risks routines that take records.
//   comptestfunc (times, px, est, estvar, diffvar, nsim, simstat, obsstat,
//                 obsproc, simproc, iid, trim, bconst, testtype)
//       iid: a double array T x px x nclust; returns the list of the outputs
//       simstat, obsstat, obsproc, simproc, bconst.
//   fDUeta (pairoff, pairs, nhap, freq, freqdesign): freqdesign a (nhap-1) x q
//       double matrix; returns the q-vector.
#include <cstring>

#include "entries/cif_entries.h"
#include "testing/test_args.h"
#include "testing/test_entry.h"
#include "toolkit/call_storage.h"

namespace {

int int_arg(SEXP args, const char* name) { return Rf_asInteger(test_arg(args, name)); }

// A fresh double copy of the argument, so that outputs never write into the
// caller's R objects.
SEXP doubles(SEXP args, const char* name) {
    return Rf_duplicate(Rf_coerceVector(test_arg(args, name), REALSXP));
}

SEXP run_comptestfunc(SEXP args) {
    SEXP times = Rf_protect(doubles(args, "times"));
    int T = Rf_length(times);
    int px = int_arg(args, "px");
    int nsim = int_arg(args, "nsim");
    int trim = int_arg(args, "trim");
    int testtype = int_arg(args, "testtype");
    SEXP est = Rf_protect(doubles(args, "est"));
    SEXP estvar = Rf_protect(doubles(args, "estvar"));
    SEXP diffvar = Rf_protect(doubles(args, "diffvar"));
    SEXP iid = Rf_protect(doubles(args, "iid"));
    int nclust = Rf_length(iid) / (T * px);
    const char* outputs[] = {"simstat", "obsstat", "obsproc", "simproc", "bconst"};
    SEXP result = Rf_protect(Rf_allocVector(VECSXP, 5));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, 5));
    for (int k = 0; k < 5; ++k) {
        SET_VECTOR_ELT(result, k, doubles(args, outputs[k]));
        SET_STRING_ELT(names, k, Rf_mkChar(outputs[k]));
    }
    Rf_setAttrib(result, R_NamesSymbol, names);
    matrix** records = scratch<matrix*>(nclust);
    for (int c = 0; c < nclust; ++c) {
        malloc_mats(T, px, &records[c], nullptr);
        std::memcpy(records[c]->entries, REAL(iid) + static_cast<long>(T) * px * c,
                    sizeof(double) * T * px);
    }
    comptestfunc(REAL(times), &T, &px, REAL(est), REAL(estvar), REAL(diffvar), &nsim,
                 REAL(VECTOR_ELT(result, 0)), REAL(VECTOR_ELT(result, 1)),
                 REAL(VECTOR_ELT(result, 2)), REAL(VECTOR_ELT(result, 3)), records, &trim,
                 &nclust, REAL(VECTOR_ELT(result, 4)), &testtype);
    Rf_unprotect(7);
    return result;
}

SEXP run_fDUeta(SEXP args) {
    SEXP pairs = Rf_protect(Rf_coerceVector(test_arg(args, "pairs"), INTSXP));
    SEXP freq = Rf_protect(doubles(args, "freq"));
    SEXP design = Rf_protect(doubles(args, "freqdesign"));
    int nhap = int_arg(args, "nhap");
    const int K = nhap - 1;
    const int q = K > 0 ? Rf_length(design) / K : 0;
    matrix* Fq = nullptr;
    malloc_mats(K, q, &Fq, nullptr);
    if (K > 0) std::memcpy(Fq->entries, REAL(design), sizeof(double) * K * q);
    vector* out = nullptr;
    malloc_vecs(q, &out, nullptr);
    fDUeta(int_arg(args, "pairoff"), INTEGER(pairs), &nhap, &nhap, REAL(freq), Fq, out);
    SEXP result = Rf_allocVector(REALSXP, q);
    if (q > 0) std::memcpy(REAL(result), out->entries, sizeof(double) * q);
    Rf_unprotect(3);
    return result;
}

}  // namespace

SEXP cif_test_handler(const char* what, SEXP args) {
    if (std::strcmp(what, "comptestfunc") == 0) return run_comptestfunc(args);
    if (std::strcmp(what, "fDUeta") == 0) return run_fDUeta(args);
    return nullptr;
}
