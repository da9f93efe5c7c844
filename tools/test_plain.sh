#!/usr/bin/env bash
# Builds the module with every SIMD fast path compiled out into build/plain, with its C++ kernel
# checks in the same tree (the normal build in .venv is left alone), and runs the test suite
# against it, less the tests marked around_module in tests/conftest.py (they reach no compiled code
# that the rest does not): the plain arithmetic that a processor without AVX2 runs, tested end to
# end on this one. The whole suite runs on TEST_WORKERS pytest processes (2 unless set); extra
# arguments go to a single pytest run instead.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

tools/venv.sh test scale demo
PY=$ROOT/.venv/bin/python
SITE=$ROOT/build/plain/site
tools/build_variant.sh plain -DOSTREL_PLAIN_ONLY=ON

# The build must hold no vector code wider than the baseline: not one instruction on a 256- or
# 512-bit register.
module=$(ls "$SITE"/_ostrel_native*.so)
wide=$(objdump -d --no-show-raw-insn "$module" | grep -c -E '%[yz]mm[0-9]' || true)
[ "$wide" -eq 0 ] || { echo "$module still holds $wide instructions on ymm/zmm registers" >&2; exit 1; }

export OSTREL_BUILD_TREE=$ROOT/build/plain/cmake   # the C++ kernel checks built beside the module
export PYTHONPATH=$SITE${PYTHONPATH:+:$PYTHONPATH}
loaded=$("$PY" -c 'import _ostrel_native; print(_ostrel_native.__file__)')
case "$loaded" in
    "$SITE"/*) ;;
    *) echo "the tests would import $loaded instead of the plain build in $SITE" >&2; exit 1 ;;
esac
# With a selection of tests, one pytest runs it; otherwise the whole suite runs on TEST_WORKERS processes.
[ $# -eq 0 ] || exec "$PY" -m pytest -m "not around_module" "$@"
exec "$PY" -m pytest -n "${TEST_WORKERS:-2}" -m "not around_module"
