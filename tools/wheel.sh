#!/usr/bin/env bash
# Builds the portable wheel into dist/: the module compiled by zig's clang for glibc 2.28 with its
# C++ runtime linked in (tools/portable/toolchain.cmake), tagged manylinux_2_28 by auditwheel and
# checked (tools/portable/check_wheel.py). The toolchain is installed into .venv
# (requirements/wheel.txt); the CMake build stays in build/wheel/cmake, so a rebuild after a change
# is incremental. The same tree builds the C++ kernel checks and probe programs (tests/native) with
# the same compiler, from the kernel objects linked into the wheel's module: `make wheel-test` runs
# them (tools/wheel_test.sh), none of them goes into the wheel.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

tools/venv.sh wheel
PY=$ROOT/.venv/bin/python
# zig compiles its C++ runtime for the target on first use (minutes) and keeps it in its own cache,
# ~/.cache/zig, like pip's wheel cache: once per machine, shared by every checkout and clone.
[ -n "${ZIG_GLOBAL_CACHE_DIR:-}${XDG_CACHE_HOME:-}${HOME:-}" ] || export ZIG_GLOBAL_CACHE_DIR=$ROOT/.venv/zig-cache
PLATFORM=manylinux_2_28_x86_64
BUILD=$ROOT/build/wheel

rm -rf "$BUILD/raw"
# No compiler cache in front of zig's driver: the cache would have to understand its target flags.
env -u CMAKE_CXX_COMPILER_LAUNCHER "$PY" -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps --wheel-dir "$BUILD/raw" \
    --config-settings=build-dir="$BUILD/cmake" \
    --config-settings=cmake.define.CMAKE_TOOLCHAIN_FILE="$ROOT/tools/portable/toolchain.cmake" \
    --config-settings=cmake.define.BUILD_TESTING=ON .
raw=$(ls "$BUILD"/raw/*.whl)

# Only the tag changes: the module needs no library beyond glibc, so nothing is grafted in
# (auditwheel still wants patchelf on PATH).
mkdir -p dist
rm -f dist/ostrel_native-*.whl
repair=(.venv/bin/auditwheel repair --plat "$PLATFORM" --only-plat --wheel-dir dist "$raw")
PATH=$ROOT/.venv/bin:$PATH "${repair[@]}" >"$BUILD/repair.log" 2>&1 || { cat "$BUILD/repair.log" >&2; exit 1; }
wheel=$(ls dist/ostrel_native-*.whl)

.venv/bin/cmake --build "$BUILD/cmake" --target ostrel_cpu_features_probe >/dev/null
"$PY" tools/portable/check_wheel.py "$wheel" --platform "$PLATFORM" --unstripped "$(ls "$BUILD"/cmake/_ostrel_native*.so)" \
    --probe "$BUILD/cmake/ostrel_cpu_features_probe"
echo "$wheel"
