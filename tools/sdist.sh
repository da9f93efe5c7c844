#!/usr/bin/env bash
# Builds the source distribution into dist/ and checks it as a user with a compiler would use it:
# `pip install` of the archive into a fresh environment (build/sdist-test), which builds the module
# from it with the build toolchain pip fetches itself, then every call of tools/result_digests.py
# compared bit for bit with the source build in .venv, run from outside the source tree. Then the
# same for `pip install .` of the checkout, which must also leave the checkout as it was.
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

# The interpreter behind .venv (tools/venv.sh found it), without .venv's packages: each check
# below installs into a fresh environment of its own.
BASE_PYTHON=$(.venv/bin/python -c 'import sys; print(sys._base_executable)')
"$BASE_PYTHON" -m venv "$VENV"
# NumPy at the version the source build is tested with, so that both call the same SVD and FFT.
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --no-binary ostrel-native \
    -c requirements/build.txt "$sdist"

cd "$TEST/run"
"$ROOT/tools/compare_results.sh" "$VENV/bin/python" "$TEST" sdist
echo "$sdist: installs with pip and builds a module from source"

# `pip install .` of the checkout itself builds in a directory of its own and leaves the checkout
# as it was: no file changed or added, nothing written under build/ (whose incremental build
# belongs to tools/venv.sh: a cache pointing at pip's deleted build environment would make the
# next `make test` rebuild from scratch).
cd "$ROOT"
CHECKOUT=$TEST/checkout
"$BASE_PYTHON" -m venv "$CHECKOUT/venv"
git status --porcelain --ignored >"$CHECKOUT/status-before.txt"
touch "$CHECKOUT/before-install"
"$CHECKOUT/venv/bin/python" -m pip install --quiet --disable-pip-version-check -c requirements/build.txt .
git status --porcelain --ignored >"$CHECKOUT/status-after.txt"
if ! diff "$CHECKOUT/status-before.txt" "$CHECKOUT/status-after.txt" >&2; then
    echo "pip install . changed the checkout (< before, > after)" >&2
    exit 1
fi
written=$(find build -path build/sdist-test -prune -o -newer "$CHECKOUT/before-install" -print)
if [ -n "$written" ]; then
    echo "pip install . wrote under build/:" >&2
    echo "$written" >&2
    exit 1
fi
mkdir -p "$CHECKOUT/run"
cd "$CHECKOUT/run"
"$ROOT/tools/compare_results.sh" "$CHECKOUT/venv/bin/python" "$CHECKOUT" checkout-install
echo "pip install . of the checkout: a working module, the checkout left as it was"
