#!/bin/sh
# Checks that every folder of src/ has a README.md naming each of its source
# files (.cpp, .h), by file name (`survival_pass.cpp`) or by stem
# (`survival_pass.*`).  Prints each file its README leaves out; exit 1 when
# there is one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for dir in "$root"/src/*/; do
    dir=${dir%/}
    folder=$(basename "$dir")
    readme="$dir/README.md"
    if [ ! -f "$readme" ]; then
        echo "src/$folder/README.md: missing"
        status=1
        continue
    fi
    for path in "$dir"/*.cpp "$dir"/*.h; do
        [ -f "$path" ] || continue
        file=$(basename "$path")
        stem=${file%.*}
        # A name counts only where it stands alone: not as the tail of a
        # longer name or of another folder's path (kit/risk_sums.h).
        pattern=$(printf '%s\n%s\n' "$file" "$stem.*" | sed 's/[.*]/\\&/g')
        if ! printf '%s\n' "$pattern" |
            sed 's/.*/(^|[^A-Za-z0-9_.\/-])&($|[^A-Za-z0-9_])/' |
            grep -Eq -f - "$readme"; then
            echo "src/$folder/README.md does not name $file"
            status=1
        fi
    done
done
exit $status
