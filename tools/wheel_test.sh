#!/usr/bin/env bash
# Tests the portable wheel in dist/ (make wheel) as a user gets it: installed into a fresh CPython
# 3.12 environment (build/wheel-test/venv) with no compiler involved, the test suite (less the tests
# marked around_module in tests/conftest.py) run against the installed module from a directory
# outside the source tree, then every call of tools/result_digests.py compared bit for bit with the
# source build in .venv. The whole suite runs on TEST_WORKERS pytest processes (2 unless set);
# extra arguments go to a single pytest run instead.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TEST=$ROOT/build/wheel-test
VENV=$TEST/venv

wheel=$(ls dist/ostrel_native-*.whl)
rm -rf "$TEST"
mkdir -p "$TEST/run"
# The interpreter behind .venv (tools/venv.sh found it), without .venv's packages.
"$(.venv/bin/python -c 'import sys; print(sys._base_executable)')" -m venv "$VENV"
# --only-binary: pip may only unpack the module, never build it. NumPy at the version the source
# build is tested with (build.txt), so that both builds call the same SVD and FFT.
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --only-binary ostrel-native \
    -c requirements/build.txt -r requirements/test.txt -r requirements/scale.txt -r requirements/demo.txt "$wheel"

cd "$TEST/run"
# The suite's folder is on the tests' import path (for their helpers), and so is the checkout's
# root in the fuzzing children (their working directory): neither may hold a module.
stray=$(ls "$ROOT"/_ostrel_native* "$ROOT"/tests/_ostrel_native* 2>/dev/null || true)
[ -z "$stray" ] || { echo "a module in the source tree would shadow the wheel's: $stray" >&2; exit 1; }
site=$("$VENV/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
loaded=$(PYTHONPATH=$ROOT/tests "$VENV/bin/python" -c 'import _ostrel_native; print(_ostrel_native.__file__)')
case "$loaded" in
    "$site"/*) ;;
    *) echo "the tests would import $loaded instead of the wheel installed in $site" >&2; exit 1 ;;
esac

# The C++ kernel checks and the probe programs (the FFT accuracy table, the memory plans, the exact
# solvers) come from the wheel's own build tree (tools/wheel.sh), where zig's clang compiled them
# from the very kernel objects linked into the installed module: they test the kernels as the wheel
# ships them. Anything left to rebuild there is built with .venv's tools (this environment has none
# of its own, by design).
export OSTREL_BUILD_TREE=$ROOT/build/wheel/cmake
pytest=("$VENV/bin/python" -m pytest -p no:cacheprovider -m "not around_module")
# With a selection of tests, one pytest runs it; otherwise the whole suite runs on TEST_WORKERS
# processes.
if [ $# -gt 0 ]; then
    "${pytest[@]}" "$ROOT/tests" "$@"
else
    "${pytest[@]}" -n "${TEST_WORKERS:-2}" "$ROOT/tests"
fi

# Bit-for-bit against the source build.
"$ROOT/tools/compare_results.sh" "$VENV/bin/python" "$TEST" wheel
