// Test bridge of the toolkit: test_bridge(name, arg1, arg2, ...) builds
// records from R values, calls the toolkit function `name` and returns
// list(value = its return value, args = every argument after the call).
//
// Each case reads its arguments through typed accessors: a numeric matrix
// becomes a matrix record, a numeric vector a vector record, a host array or
// a scalar; a list of matrices becomes an array of matrix records.  An
// argument given as the string "@k" is the record of argument k, which is how
// the tests pass one record twice.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/test_entry.h"
#include "toolkit/call_storage.h"
#include "toolkit/toolkit_internal.h"

namespace {

// The enumerator none has to stay first: the handler takes its Call from scratch storage and
// relies on zeroed slots, so kind 0 must mean that no record is built yet.
enum class Kind { none, mat, vec, dbl, ints, mats, ctr };

// Holds what was built from one R argument. The type behind p follows from kind, so it may be cast
// only after kind is known. For a matrix, length is the number of entries; its dimensions are in
// the record itself.
struct Slot {
    Kind kind;
    int length;  // array length or list size
    void* p;
};

// A fixed array keeps Call free of a destructor. The handler refuses longer lists before a slot is
// used; the longest case, readXZt, reads 21 arguments.
const int max_args = 32;

// Trivially destructible: it lives across calls that may leave by longjmp.
struct Call {
    // The caller's R list is only read. Records are built as copies of its elements, so what the
    // toolkit writes does not reach the R objects.
    SEXP args;
    int nargs;
    // Slot k belongs to argument k, counted from 0. An argument written as "@j" leaves its own
    // slot empty and works on slot j - 1.
    Slot slot[max_args];

    // Here k counts from 0, while messages and references count from 1 as in R. The check is made
    // on access, so a case may be called without trailing arguments it does not read.
    SEXP arg(int k) {
        if (k >= nargs) Rf_error("test_bridge: argument %d missing", k + 1);
        return VECTOR_ELT(args, k);
    }

    // Index of the argument k refers to ("@j" names argument j).
    int target(int k) {
        SEXP x = arg(k);
        if (!Rf_isString(x) || Rf_length(x) != 1) return k;
        const char* s = CHAR(STRING_ELT(x, 0));
        // Only earlier arguments can be named. In argument 3 (k = 2), "@1" gives index 0 and is
        // accepted, while "@3" gives index 2 and is refused. A string without "@" gives -1 and is
        // refused as well, so a plain single string cannot be passed as an argument.
        int j = s[0] == '@' ? std::atoi(s + 1) - 1 : -1;
        if (j < 0 || j >= k) Rf_error("test_bridge: bad reference '%s'", s);
        return j;
    }

    // Builds the record on first access and returns the same slot afterwards, so its address is
    // stable for the whole call. C++ leaves the order in which function arguments are evaluated
    // open; if a reference is evaluated before its target, it builds the target's record and the
    // target then finds it ready.
    Slot& fill(int k, Kind kind) {
        int t = target(k);
        Slot& s = slot[t];
        if (s.kind == Kind::none) {
            s.kind = kind;
            // The value comes from argument t, because argument k may hold just the reference
            // string. References are not followed twice: if argument t is itself a string, build
            // stops with an error.
            build(s, arg(t));
        } else if (s.kind != kind) {
            // One slot has one pointer type, so reading a vector record as a matrix, for example,
            // has to stop before the cast in the accessors.
            Rf_error("test_bridge: argument %d used as two kinds", t + 1);
        }
        return s;
    }

    void build(Slot& s, SEXP x);

    // The upper-case accessors build or reuse a record and return a pointer the toolkit can write
    // through. The lower-case d and i convert the R value directly, build nothing and do not
    // resolve references.
    matrix* M(int k) { return static_cast<matrix*>(fill(k, Kind::mat).p); }
    vector* V(int k) { return static_cast<vector*>(fill(k, Kind::vec).p); }
    double* D(int k) { return static_cast<double*>(fill(k, Kind::dbl).p); }
    int* I(int k) { return static_cast<int*>(fill(k, Kind::ints).p); }
    matrix** L(int k) { return static_cast<matrix**>(fill(k, Kind::mats).p); }
    counter* C(int k) { return static_cast<counter*>(fill(k, Kind::ctr).p); }
    double d(int k) { return Rf_asReal(arg(k)); }
    int i(int k) { return Rf_asInteger(arg(k)); }

    // 1-based number of the argument whose record is p (a returned record).
    SEXP which(const void* p) {
        // The search is by address and a reference has an empty slot. If argument 3 is "@1" and
        // the function returns that record, the answer is therefore 1, not 3. NA means the
        // returned pointer is none of the argument records.
        for (int k = 0; k < nargs; ++k)
            if (slot[k].kind != Kind::none && slot[k].p == p) return Rf_ScalarInteger(k + 1);
        return Rf_ScalarInteger(NA_INTEGER);
    }
};

double real_at(SEXP x, R_xlen_t i) {
    switch (TYPEOF(x)) {
        case REALSXP: return REAL(x)[i];
        case INTSXP:
        // R stores the integer and logical NA as the smallest int; without the test it would turn
        // into the ordinary number -2147483648.
        case LGLSXP: return INTEGER(x)[i] == NA_INTEGER ? NA_REAL : INTEGER(x)[i];
        default: Rf_error("test_bridge: numeric argument expected");
    }
}

// Record lengths are int, but an R vector can be longer than INT_MAX, so the size is checked
// before the cast.
int int_length(SEXP x) {
    R_xlen_t n = Rf_xlength(x);
    if (n > INT_MAX) Rf_error("test_bridge: argument too long");
    return static_cast<int>(n);
}

// Needs a dim attribute with two entries; a plain vector is refused, not taken as one column.
// Entries keep R's column order: in a 2 x 3 matrix, row 1 of column 2 lands in entries[2].
matrix* matrix_from(SEXP x) {
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_length(dim) != 2) Rf_error("test_bridge: matrix argument expected");
    matrix* A = new_matrix(INTEGER(dim)[0], INTEGER(dim)[1]);
    for (R_xlen_t i = 0, n = Rf_xlength(x); i < n; ++i) A->entries[i] = real_at(x, i);
    return A;
}

// Copies x into new storage of the kind that fill has already set. Nothing is freed here, since
// slot_value reads the records after the toolkit call; the guard around the handlers releases
// them, also when a check stops the build halfway.
void Call::build(Slot& s, SEXP x) {
    s.length = int_length(x);
    switch (s.kind) {
        case Kind::mat: s.p = matrix_from(x); break;
        case Kind::vec: {
            vector* v = new_vector(s.length);
            for (int i = 0; i < s.length; ++i) v->entries[i] = real_at(x, i);
            s.p = v;
            break;
        }
        case Kind::dbl: {
            double* a = scratch<double>(s.length);
            for (int i = 0; i < s.length; ++i) a[i] = real_at(x, i);
            s.p = a;
            break;
        }
        case Kind::ints: {
            int* a = scratch<int>(s.length);
            // R doubles are accepted for integer arrays, so a test may write 3 or 3L; a fraction
            // is cut toward zero, 2.7 to 2.
            for (int i = 0; i < s.length; ++i) a[i] = static_cast<int>(real_at(x, i));
            s.p = a;
            break;
        }
        case Kind::mats: {
            if (TYPEOF(x) != VECSXP) Rf_error("test_bridge: list of matrices expected");
            auto** list = scratch<matrix*>(s.length);
            for (int i = 0; i < s.length; ++i) list[i] = matrix_from(VECTOR_ELT(x, i));
            s.p = list;
            break;
        }
        case Kind::ctr: {
            if (s.length != 2) Rf_error("test_bridge: counter is c(time, calls)");
            auto* c = scratch<counter>(1);
            c->time = real_at(x, 0);
            c->calls = static_cast<int>(real_at(x, 1));
            s.p = c;
            break;
        }
        case Kind::none: break;
    }
}

// The result is unprotected on return, here and in doubles_value. A caller must protect it or
// store it in a protected list before the next R allocation.
SEXP matrix_value(const matrix* A) {
    SEXP x = Rf_protect(Rf_allocMatrix(REALSXP, A->nrow, A->ncol));
    std::memcpy(REAL(x), A->entries, sizeof(double) * Rf_xlength(x));
    Rf_unprotect(1);
    return x;
}

SEXP doubles_value(const double* a, int n) {
    SEXP x = Rf_allocVector(REALSXP, n);
    std::memcpy(REAL(x), a, sizeof(double) * n);
    return x;
}

// The argument k after the call: its record's contents, or the R value.
SEXP slot_value(Call& c, int k) {
    // A reference reads its target's slot, so both positions of a record passed twice show the
    // same final contents.
    Slot& s = c.slot[c.target(k)];
    switch (s.kind) {
        case Kind::mat: return matrix_value(static_cast<matrix*>(s.p));
        case Kind::vec: {
            auto* v = static_cast<vector*>(s.p);
            return doubles_value(v->entries, v->length);
        }
        case Kind::dbl: return doubles_value(static_cast<double*>(s.p), s.length);
        case Kind::ints: {
            SEXP x = Rf_allocVector(INTSXP, s.length);
            std::memcpy(INTEGER(x), s.p, sizeof(int) * s.length);
            return x;
        }
        case Kind::mats: {
            auto** list = static_cast<matrix**>(s.p);
            // Each matrix_value call allocates, so the list must stay protected while it is
            // filled.
            SEXP x = Rf_protect(Rf_allocVector(VECSXP, s.length));
            for (int i = 0; i < s.length; ++i) SET_VECTOR_ELT(x, i, matrix_value(list[i]));
            Rf_unprotect(1);
            return x;
        }
        case Kind::ctr: {
            auto* cn = static_cast<counter*>(s.p);
            double v[2] = {cn->time, static_cast<double>(cn->calls)};
            return doubles_value(v, 2);
        }
        case Kind::none: break;
    }
    // No record was built, because the argument was read as a scalar or not at all; its R value
    // goes back unchanged.
    return c.arg(k);
}

SEXP real(double x) { return Rf_ScalarReal(x); }
SEXP nil() { return R_NilValue; }

// Memory tests: `count` records of nrow x ncol and as many scratch blocks,
// then a toolkit check that fails.
SEXP fail_after_alloc(Call& c) {
    int nrow = c.i(0), ncol = c.i(1), count = c.i(2);
    matrix* A = nullptr;
    for (int k = 0; k < count; ++k) {
        A = new_matrix(nrow, ncol);
        scratch<double>(static_cast<std::size_t>(nrow) * ncol);
    }
    // The extra row gives A and B different dimensions, which is what makes mat_copy fail. Nothing
    // is freed beforehand, so the guard has to release the blocks when the error leaves; a
    // separate "live_blocks" call can then check the count.
    matrix* B = new_matrix(nrow + 1, ncol);
    mat_copy(A, B);
    return nil();
}

// Memory tests: a scratch request of `bytes` bytes (a double, may be huge).
SEXP scratch_request(Call& c) {
    double bytes = c.d(0);
    // Converting a double beyond the range of size_t is undefined, and the 64-bit limit is about
    // 1.845e19, so values from 1.8e19 up become SIZE_MAX. With element size 1 that count is over
    // the limit in block_bytes, which raises an error before the header size could make the sum
    // wrap round.
    std::size_t n = bytes >= 1.8e19 ? SIZE_MAX : static_cast<std::size_t>(bytes);
    call_free(scratch_calloc(n, 1));
    return nil();
}

// The lambdas in the table capture nothing and so convert to plain function pointers; their
// arguments reach them through the Call.
struct Case {
    const char* name;
    SEXP (*run)(Call&);
};

// Accessor numbers are R positions minus 1. A function that returns one of its records is reported
// through which, and one without a result through nil, its effect being visible in the returned
// arguments. The first matching name wins, so names must be unique.
const Case cases[] = {
    // allocation and accessors
    {"malloc_mats", [](Call& c) {
         matrix *A = nullptr, *B = nullptr;
         // The nullptr ends the variable list of pointers. Both records are copied into v before
         // free_mats, so the value shows their contents as allocated.
         malloc_mats(c.i(0), c.i(1), &A, &B, nullptr);
         SEXP v = Rf_protect(Rf_allocVector(VECSXP, 2));
         SET_VECTOR_ELT(v, 0, matrix_value(A));
         SET_VECTOR_ELT(v, 1, matrix_value(B));
         free_mats(&A, &B, nullptr);
         Rf_unprotect(1);
         return v;
     }},
    {"malloc_vecs", [](Call& c) {
         vector *a = nullptr, *b = nullptr;
         malloc_vecs(c.i(0), &a, &b, nullptr);
         SEXP v = Rf_protect(Rf_allocVector(VECSXP, 2));
         SET_VECTOR_ELT(v, 0, doubles_value(a->entries, a->length));
         SET_VECTOR_ELT(v, 1, doubles_value(b->entries, b->length));
         free_vecs(&a, &b, nullptr);
         Rf_unprotect(1);
         return v;
     }},
    {"nrow_matrix", [](Call& c) { return Rf_ScalarInteger(nrow_matrix(c.M(0))); }},
    {"ncol_matrix", [](Call& c) { return Rf_ScalarInteger(ncol_matrix(c.M(0))); }},
    {"length_vector", [](Call& c) { return Rf_ScalarInteger(length_vector(c.V(0))); }},
    // vectors
    {"vec_add", [](Call& c) { vec_add(c.V(0), c.V(1), c.V(2)); return nil(); }},
    {"vec_add_mult", [](Call& c) { vec_add_mult(c.V(0), c.V(1), c.d(2), c.V(3)); return nil(); }},
    {"vec_subtr", [](Call& c) { vec_subtr(c.V(0), c.V(1), c.V(2)); return nil(); }},
    {"vec_star", [](Call& c) { return c.which(vec_star(c.V(0), c.V(1), c.V(2))); }},
    {"vec_prod", [](Call& c) { return real(vec_prod(c.V(0), c.V(1))); }},
    {"vec_sum", [](Call& c) { return real(vec_sum(c.V(0))); }},
    {"vec_min", [](Call& c) {
         int index = 0;
         double smallest = vec_min(c.V(0), &index);
         SEXP v = Rf_protect(Rf_allocVector(REALSXP, 2));
         REAL(v)[0] = smallest;
         // The index goes back as vec_min sets it, with no shift to R's counting from 1.
         REAL(v)[1] = index;
         Rf_unprotect(1);
         return v;
     }},
    {"vec_ones", [](Call& c) { return c.which(vec_ones(c.V(0))); }},
    {"vec_zeros", [](Call& c) { vec_zeros(c.V(0)); return nil(); }},
    {"scl_vec_mult", [](Call& c) { return c.which(scl_vec_mult(c.d(0), c.V(1), c.V(2))); }},
    {"vec_copy", [](Call& c) { return c.which(vec_copy(c.V(0), c.V(1))); }},
    // matrices
    {"mat_add", [](Call& c) { mat_add(c.M(0), c.M(1), c.M(2)); return nil(); }},
    {"mat_subtr", [](Call& c) { mat_subtr(c.M(0), c.M(1), c.M(2)); return nil(); }},
    {"scl_mat_mult", [](Call& c) { return c.which(scl_mat_mult(c.d(0), c.M(1), c.M(2))); }},
    {"mat_copy", [](Call& c) { return c.which(mat_copy(c.M(0), c.M(1))); }},
    {"mat_zeros", [](Call& c) { mat_zeros(c.M(0)); return nil(); }},
    {"identity_matrix", [](Call& c) { identity_matrix(c.M(0)); return nil(); }},
    {"mat_transp", [](Call& c) { return c.which(mat_transp(c.M(0), c.M(1))); }},
    {"extract_row", [](Call& c) { return c.which(extract_row(c.M(0), c.i(1), c.V(2))); }},
    {"replace_row", [](Call& c) { replace_row(c.M(0), c.i(1), c.V(2)); return nil(); }},
    {"extract_col", [](Call& c) { return c.which(extract_col(c.M(0), c.i(1), c.V(2))); }},
    {"replace_col", [](Call& c) { replace_col(c.M(0), c.i(1), c.V(2)); return nil(); }},
    {"mat_subsec", [](Call& c) {
         mat_subsec(c.M(0), c.i(1), c.i(2), c.i(3), c.i(4), c.M(5));
         return nil();
     }},
    // printing
    {"print_mat", [](Call& c) { print_mat(c.M(0)); return nil(); }},
    {"print_a_matrix", [](Call& c) { print_a_matrix(c.M(0)); return nil(); }},
    {"head_matrix", [](Call& c) { head_matrix(c.M(0)); return nil(); }},
    {"print_vec", [](Call& c) { print_vec(c.V(0)); return nil(); }},
    {"head_vector", [](Call& c) { head_vector(c.V(0)); return nil(); }},
    // products and cumulative sums
    {"MtM", [](Call& c) { MtM(c.M(0), c.M(1)); return nil(); }},
    {"MtA", [](Call& c) { MtA(c.M(0), c.M(1), c.M(2)); return nil(); }},
    {"MAt", [](Call& c) { MAt(c.M(0), c.M(1), c.M(2)); return nil(); }},
    {"MxA", [](Call& c) { MxA(c.M(0), c.M(1), c.M(2)); return nil(); }},
    {"Mv", [](Call& c) { Mv(c.M(0), c.V(1), c.V(2)); return nil(); }},
    {"vM", [](Call& c) { vM(c.M(0), c.V(1), c.V(2)); return nil(); }},
    {"cumsumM", [](Call& c) {
         // Argument 5 is read only when argument 4 is nonzero; otherwise the function gets nullptr
         // and the test may leave the argument out.
         cumsumM(c.M(0), c.M(1), c.i(2), c.i(3), c.i(3) ? c.D(4) : nullptr);
         return nil();
     }},
    {"cumsumMpM", [](Call& c) {
         // Two arrays are optional: argument 5 depends on a nonzero argument 4, argument 7 on a
         // positive argument 6. Positions are fixed, so a test that needs only the later array
         // still has to put something, such as NULL, in place 5.
         cumsumMpM(c.M(0), c.L(1), c.i(2), c.i(3), c.i(3) ? c.D(4) : nullptr, c.i(5),
                   c.i(5) > 0 ? c.I(6) : nullptr);
         return nil();
     }},
    {"cumsumM1pM2", [](Call& c) {
         // The optional arrays follow the same conditions as in cumsumMpM, one position later
         // because of the additional matrix.
         cumsumM1pM2(c.M(0), c.M(1), c.L(2), c.i(3), c.i(4), c.i(4) ? c.D(5) : nullptr, c.i(6),
                     c.i(6) > 0 ? c.I(7) : nullptr);
         return nil();
     }},
    // inversion
    {"invert", [](Call& c) { invert(c.M(0), c.M(1)); return nil(); }},
    {"invertS", [](Call& c) { invertS(c.M(0), c.M(1), c.i(2)); return nil(); }},
    {"invertSPD", [](Call& c) { invertSPD(c.M(0), c.M(1)); return nil(); }},
    {"invertUnsafe", [](Call& c) { invertUnsafe(c.M(0), c.M(1)); return nil(); }},
    {"invertUnsafeS", [](Call& c) { invertUnsafeS(c.M(0), c.M(1), c.i(2)); return nil(); }},
    {"invertSPDunsafe", [](Call& c) { invertSPDunsafe(c.M(0), c.M(1)); return nil(); }},
    {"solve_by_lu", [](Call& c) { solve_by_lu(c.M(0), c.V(1), c.V(2)); return nil(); }},
    // damped step, at-risk readers, timers; the arguments a function does not
    // read are not passed from R
    {"LevenbergMarquardt", [](Call& c) {
         LevenbergMarquardt(c.M(0), c.M(1), c.V(2), c.V(3), nullptr, c.D(4));
         return nil();
     }},
    {"readXt2", [](Call& c) {
         readXt2(c.I(0), c.I(1), c.I(2), c.D(3), c.D(4), c.D(5), nullptr, nullptr, c.M(6), c.d(7));
         return nil();
     }},
    {"readXt", [](Call& c) {
         // The row numbers in argument 11 count from 0, because readXt uses them directly as
         // indexes: 0 fills the first row of Xt and dst[0].
         readXt(c.I(0), c.I(1), c.I(2), c.D(3), c.D(4), c.D(5), nullptr, nullptr, c.M(6), c.d(7),
                c.I(8), c.I(9), c.I(10));
         return nil();
     }},
    {"readXZt", [](Call& c) {
         // The first jump is written to jumpers[jumpcount + 1]. With jumpcount 0 that is the
         // second element in R, so the array needs one element more than the number of jumps.
         // Arguments 11 and 13 must be matrices even when the copy flag is not 1, since their
         // records are built regardless.
         readXZt(c.I(0), c.I(1), c.I(2), c.D(3), c.I(4), c.D(5), c.D(6), c.D(7), c.I(8), nullptr,
                 c.M(9), c.M(10), c.M(11), c.M(12), c.d(13), c.I(14), c.I(15), c.I(16), nullptr,
                 c.i(17), c.I(18), c.i(19), c.i(20));
         return nil();
     }},
    {"readXZtsimple", [](Call& c) {
         readXZtsimple(c.I(0), c.I(1), c.I(2), c.D(3), c.I(4), c.D(5), c.D(6), c.D(7), nullptr,
                       nullptr, c.M(8), c.M(9), c.d(10), nullptr, c.I(11));
         return nil();
     }},
    {"print_clock", [](Call& c) { print_clock(c.I(0), c.i(1)); return nil(); }},
    {"update_clock", [](Call& c) { return real(update_clock(c.I(0), c.C(1))); }},
    {"zcntr", [](Call& c) { zcntr(c.C(0)); return nil(); }},
    {"print_counter", [](Call& c) { print_counter(c.i(0), c.C(1)); return nil(); }},
    // memory
    {"fail_after_alloc", fail_after_alloc},
    {"scratch_request", scratch_request},
};

}  // namespace

SEXP toolkit_test_handler(const char* what, SEXP args) {
    for (const Case& k : cases) {
        if (std::strcmp(k.name, what) != 0) continue;
        // Checked only after a name has matched, so an unknown name still returns nullptr and
        // passes to the next handler whatever args is.
        if (TYPEOF(args) != VECSXP) Rf_error("test_bridge: arguments must be a list");
        // Taken from call storage, where its slots start out zeroed and the guard releases it, so
        // no exit from this function has to free it.
        Call& c = *scratch<Call>(1);
        c.args = args;
        c.nargs = Rf_length(args);
        if (c.nargs > max_args) Rf_error("test_bridge: at most %d arguments", max_args);
        // The arguments are copied back after the run to show what the function wrote, and before
        // returning, because the records end with the guard. The value is protected first, since
        // that copying allocates.
        SEXP value = Rf_protect(k.run(c));
        SEXP after = Rf_protect(Rf_allocVector(VECSXP, c.nargs));
        for (int i = 0; i < c.nargs; ++i) SET_VECTOR_ELT(after, i, slot_value(c, i));
        SEXP result = Rf_protect(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(result, 0, value);
        SET_VECTOR_ELT(result, 1, after);
        SEXP names = Rf_protect(Rf_allocVector(STRSXP, 2));
        SET_STRING_ELT(names, 0, Rf_mkChar("value"));
        SET_STRING_ELT(names, 1, Rf_mkChar("args"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        Rf_unprotect(4);
        return result;
    }
    return nullptr;
}
