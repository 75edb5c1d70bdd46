#!/bin/sh
# Builds the package tarball (R CMD build runs the vignettes, so the tarball
# carries them built) and installs it into the given library.
#   sh tools/build-install.sh R LIBRARY
# The build happens in a temporary folder, so the source tree stays clean.
set -e
R=${1:-R}
LIB=$2
SRC=$(pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export MAKEFLAGS=-j8
(cd "$TMP" && "$R" CMD build --no-manual --no-resave-data "$SRC")
"$R" CMD INSTALL --preclean --no-test-load --library="$LIB" "$TMP"/quorvane_*.tar.gz
