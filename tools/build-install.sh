#!/bin/sh
# Builds the package tarball (R CMD build runs the vignettes, so the tarball
# carries them built) and installs it into the given library.
#   sh tools/build-install.sh R LIBRARY
# The build runs on a copy of the sources without compiled objects: R CMD
# build compiles the package for the vignettes in its own copy and would
# reuse objects left in src/ subfolders by an in-place install, which may be
# stale (the source list does not track headers).
set -e
R=${1:-R}
LIB=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir "$TMP/quorvane"
tar -cf - --exclude='*.o' --exclude='*.so' --exclude='*.dll' --exclude='./.git' \
    --exclude='./.lib*' --exclude='*.Rcheck' --exclude='./quorvane_*.tar.gz' \
    --exclude='./demo-output' . | (cd "$TMP/quorvane" && tar -xf -)
export MAKEFLAGS=-j8
(cd "$TMP" && "$R" CMD build --no-manual --no-resave-data quorvane)
"$R" CMD INSTALL --preclean --no-test-load --library="$LIB" "$TMP"/quorvane_*.tar.gz
