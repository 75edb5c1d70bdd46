// The load hook R calls when the library is loaded: it registers the .Call
// routines of entries/registration.h.
#include "entries/registration.h"

#include <R_ext/Rdynload.h>

#include "entries/entry_tables.h"
#include "toolkit/threads.h"

namespace {

template <class F>
DL_FUNC routine(F* f) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void*>(f));
}

const R_CallMethodDef call_methods[] = {
    {"quorvane_test", routine(&quorvane_test), 2},
    {"quorvane_entry_arguments", routine(&quorvane_entry_arguments), 1},
    {"quorvane_set_threads", routine(&quorvane_set_threads), 1},
    {nullptr, nullptr, 0}};

}  // namespace

// The .C entries are found by their exported names; only the test bridge,
// the argument tables and the thread count are registered.
extern "C" __attribute__((visibility("default"))) void R_init_quorvane(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, TRUE);
}
