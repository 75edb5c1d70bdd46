#!/bin/sh
# Builds the shared object with link-time optimisation and every warning that
# matters for one library made of many files, and fails on any warning:
#   -flto -Wodr      two different definitions of one type or function name
#                    (types local to a file belong in an anonymous namespace)
#   -Wall -Wextra    the usual
#   -Wshadow         a name hiding another in an enclosing scope
# Also checks that the source list of src/Makevars matches the files on disk,
# that each folder's README.md names its files (tools/readme-files.sh), and
# the layering of the folders (tools/include-graph.R).
# Output: the compiler's messages; exit 1 when there is any.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
R=${R:-R}
jobs=${LINT_JOBS:-4}

"$root/tools/makevars-sources.sh" --check
"$root/tools/readme-files.sh"

CXX=$("$R" CMD config CXX17)
STD=$("$R" CMD config CXX17STD)
CPPFLAGS=$("$R" CMD config --cppflags)
LIBS="$("$R" CMD config LAPACK_LIBS) $("$R" CMD config BLAS_LIBS) $("$R" CMD config FLIBS)"
WARN="-Wall -Wextra -Wshadow -Wodr"
# The OpenMP flag R builds packages with (src/Makevars uses it too).
OPENMP=$(sed -n 's/^SHLIB_OPENMP_CXXFLAGS *= *//p' "$("$R" RHOME)/etc/Makeconf")
FLAGS="$STD -O2 -flto -fPIC -fvisibility=hidden $OPENMP $WARN"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root/src"
sources=$(sed -n 's/^SOURCES = //p; s/^    \([^ ]*\.cpp\).*/\1/p' Makevars | sed 's/ *\\$//')

# Compile in parallel; each file's messages go to a log beside its object.
# Fat LTO objects keep a symbol table that nm can read for the layering check.
for f in $sources; do echo "$f"; done |
    xargs -P "$jobs" -I{} sh -c '
        obj="$1/obj/{}"; obj="${obj%.cpp}.o"
        mkdir -p "$(dirname "$obj")"
        $2 -I. $3 $4 -ffat-lto-objects -c "{}" -o "$obj" > "$obj.log" 2>&1 ||
            echo "compile failed: {}" >> "$obj.log"
    ' sh "$out" "$CXX" "$CPPFLAGS" "$FLAGS"

# Link: the ODR check runs here, across all objects.
$CXX $FLAGS -flto=$jobs -shared -o "$out/quorvane.so" $(find "$out/obj" -name '*.o' | sort) \
    $LIBS > "$out/link.log" 2>&1 || echo "link failed" >> "$out/link.log"

find "$out" -name '*.log' | sort | xargs cat > "$out/all"
# The layering of the folders and loops between files (tools/include-graph.R).
"${RSCRIPT:-Rscript}" "$root/tools/include-graph.R" "$out/obj" > "$out/layering" 2>&1 ||
    cat "$out/layering" >> "$out/all"
if [ -s "$out/all" ]; then
    cat "$out/all"
    echo "lint: $(grep -c 'warning:' "$out/all" || true) compiler warning(s) and any" \
         "layering problems above; the build must have none" >&2
    exit 1
fi
echo "lint: no warnings ($(echo $sources | wc -w) sources, $WARN -flto)"
