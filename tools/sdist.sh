#!/usr/bin/env bash
# Builds the source distribution into dist/ and checks it as a user with a compiler would use it:
# `pip install` of the archive into a fresh environment (build/sdist-test), which builds the module
# from it with the build toolchain pip fetches itself, then every call of tools/result_digests.py
# compared bit for bit with the source build in .venv, run from outside the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TEST=$ROOT/build/sdist-test
VENV=$TEST/venv

tools/venv.sh sdist
rm -rf "$TEST"
mkdir -p "$TEST/run" dist
rm -f dist/ostrel_native-*.tar.gz
.venv/bin/python -m build --sdist --no-isolation --outdir dist . >"$TEST/build.log" 2>&1 \
    || { cat "$TEST/build.log" >&2; exit 1; }
sdist=$(ls dist/ostrel_native-*.tar.gz)

"$(.venv/bin/python -c 'import sys; print(sys._base_executable)')" -m venv "$VENV"
# NumPy at the version the source build is tested with, so that both call the same SVD and FFT.
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --no-binary ostrel-native \
    -c requirements/build.txt "$sdist"

cd "$TEST/run"
"$ROOT/tools/compare_results.sh" "$VENV/bin/python" "$TEST" sdist
echo "$sdist: installs with pip and builds a module from source"
