#!/usr/bin/env bash
# Builds the module with extra CMake options into build/<name>/cmake and installs it into
# build/<name>/site, leaving the normal build in .venv alone. The same tree builds the variant's
# C++ kernel checks and probe programs (tests/native) from the same kernel objects, which the tests
# find there through OSTREL_BUILD_TREE (tests/kernel_build.py). The toolchain comes from .venv,
# which the caller has prepared (tools/venv.sh). Usage: tools/build_variant.sh NAME [-DOPTION=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift
PY=$PWD/.venv/bin/python
BUILD=$PWD/build/$name/cmake
SITE=$PWD/build/$name/site

generator=()
[ -x .venv/bin/ninja ] && generator=(-G Ninja)
.venv/bin/cmake -S . -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DOSTREL_WARNINGS_AS_ERRORS=ON "$@" \
    -DPython_EXECUTABLE="$PY" -Dpybind11_DIR="$("$PY" -m pybind11 --cmakedir)" >/dev/null
# Ninja's own number of jobs, as in the build for .venv: the whole tree (the module, the checks and
# the probes) builds before the first test starts.
.venv/bin/cmake --build "$BUILD"
.venv/bin/cmake --install "$BUILD" --prefix "$SITE" >/dev/null
# The wheel carries the type stubs beside the module; so does this install.
rm -rf "$SITE/_ostrel_native-stubs"
cp -R stubs/_ostrel_native-stubs "$SITE/"
