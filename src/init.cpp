#include <R_ext/Rdynload.h>

#include "testing/test_entry.h"

namespace {

const R_CallMethodDef call_methods[] = {
    {"quorvane_test", reinterpret_cast<DL_FUNC>(reinterpret_cast<void*>(&quorvane_test)), 2},
    {nullptr, nullptr, 0}};

}  // namespace

// The .C entries are found by their exported names; only the test bridge is
// registered.
extern "C" __attribute__((visibility("default"))) void R_init_quorvane(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, TRUE);
}
