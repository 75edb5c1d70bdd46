/*
 * Runs one named test from R inside the storage guard and raises an R error when no handler knows
 * the name.
 */
#include "testing/test_entry.h"

#include <string_view>

#include "toolkit/call_storage.h"

namespace {

using Handler = SEXP (*)(const char*, SEXP);
const Handler handlers[] = {toolkit_test_handler, design_test_handler, cif_test_handler,
                            kit_test_handler};

}  // namespace

extern "C" SEXP quorvane_test(SEXP what, SEXP args) {
    if (!Rf_isString(what) || Rf_length(what) != 1) Rf_error("quorvane_test: 'what' must be one string");
    const char* name = CHAR(STRING_ELT(what, 0));
    // Answered before the guard starts and before a handler allocates, so the count shows what
    // earlier calls left behind.
    if (std::string_view(name) == "live_blocks")
        return Rf_ScalarReal(static_cast<double>(call_storage_live_blocks()));
    SEXP result = nullptr;
    // The handlers allocate records; the guard releases them also when a
    // toolkit check stops the call.
    guarded_call([&] {
        for (Handler h : handlers) {
            result = h(name, args);
            if (result) return;
        }
    });
    // R's own NULL object is a nonnull pointer, so only a missing result counts as unknown.
    if (!result) Rf_error("quorvane_test: unknown test function '%s'", name);
    return result;
}
