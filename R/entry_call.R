# Calls the library's .C entry named .entry (a name no entry argument can
# partially match).  The design entries take R call
# objects, and .C warns that passing a 'language' object is deprecated; that
# warning, and no other, is muffled here.
call_entry <- function(.entry, ...) {
  withCallingHandlers(
    .C(.entry, ..., PACKAGE = "quorvane"),
    warning = function(w) {
      if (grepl("passing an object of type 'language' to .C", conditionMessage(w),
                fixed = TRUE))
        invokeRestart("muffleWarning")
    }
  )
}

# Reaches the functions that take records (toolkit, callbacks) for the tests.
test_bridge <- function(what, ...) {
  .Call("quorvane_test", what, list(...), PACKAGE = "quorvane")
}
