#!/bin/sh
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Builds the package with -fsanitize=address,undefined into ./.lib-sanitize
# (a library of its own, so ./.lib stays a normal build), then runs
# tools/run-tests.R with the ASan runtime preloaded into R (R itself is not
# instrumented, so the runtime must come first).  Leak detection is off: R
# does not free everything at exit.  allocator_may_return_null: a request too
# large to serve returns null, as the normal allocator does, so the tests of
# the "could not allocate" error still see it.  quarantine_size_mb: freed
# blocks are held back (to catch a use after free) up to 16 MB instead of
# 256 MB, so that the tests which bound the memory growth of 2000 failing
# calls measure the library, not the quarantine.  Every finding is printed with a stack
# trace; the script fails when the log holds any.
#   logs: .lib-sanitize/install.log, .lib-sanitize/tests.log
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
lib="$root/.lib-sanitize"
mkdir -p "$lib"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
makevars="$work/Makevars"
cat > "$makevars" <<MAKEVARS
CXX17FLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
LDFLAGS = -fsanitize=address,undefined
MAKEVARS

# Built from a copy, so the instrumented objects never mix with those of
# `make install` in src/.
cd "$root"
mkdir "$work/quorvane"
tar -cf - --exclude=./.git --exclude='./.lib*' --exclude='*.o' --exclude='*.so' . |
    (cd "$work/quorvane" && tar -xf -)
R_MAKEVARS_USER="$makevars" MAKEFLAGS=-j4 "$R" CMD INSTALL --no-test-load \
    --library="$lib" "$work/quorvane" > "$lib/install.log" 2>&1 ||
    { tail -40 "$lib/install.log"; exit 1; }

asan=$(g++ -print-file-name=libasan.so)
status=0
LD_PRELOAD="$asan" \
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:quarantine_size_mb=16 \
UBSAN_OPTIONS=print_stacktrace=1 \
    "$RSCRIPT" tools/run-tests.R "$lib" > "$lib/tests.log" 2>&1 || status=$?
tail -1 "$lib/tests.log"
if grep -n -e 'runtime error:' -e 'ERROR: AddressSanitizer' -e 'SUMMARY: ' "$lib/tests.log"; then
    echo "sanitize: findings above (full log: $lib/tests.log)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize: the test suite failed under the sanitizers (log: $lib/tests.log)" >&2
    exit 1
fi
echo "sanitize: no findings"
