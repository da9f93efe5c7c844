#!/usr/bin/env bash
# Runs every call of tools/result_digests.py under the source build in .venv and under another
# installation's interpreter, and fails with the differences unless every digest agrees bit for
# bit. Run it from outside the source tree, so that each interpreter imports its own module.
# Usage: tools/compare_results.sh OTHER_PYTHON WORK_DIR LABEL
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
other=$1
work=$2
label=$3

# One BLAS thread in both, so that no reduction order depends on how work was split.
export OPENBLAS_NUM_THREADS=1
"$ROOT/.venv/bin/python" "$ROOT/tools/result_digests.py" >"$work/source-build.txt"
"$other" "$ROOT/tools/result_digests.py" >"$work/$label.txt"
if ! diff "$work/source-build.txt" "$work/$label.txt" >"$work/digests.diff"; then
    echo "the $label's results differ from the source build's (< source build, > $label):" >&2
    cat "$work/digests.diff" >&2
    exit 1
fi
echo "$(wc -l <"$work/$label.txt") calls give bit-identical results in the $label and the source build"
