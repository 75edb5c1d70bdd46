# Internal callers of the compiled library, shared by every test file.
call_entry <- quorvane:::call_entry
test_bridge <- quorvane:::test_bridge

# Storage blocks still held by the library; 0 between calls.
live_blocks <- function() test_bridge("live_blocks")
