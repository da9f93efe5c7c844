#!/usr/bin/env bash
# Runs a test suite as two pytest processes side by side, one per core, and fails when either
# fails: most of a pytest run uses one core, and the runs against the build variants are CI's
# longest steps. The second half is the files listed here, the first half everything else, so a
# new test file always runs. The fuzzing (which runs its children two at a time on two cores) and
# the leak loops against all the rest balance the halves (measured on the plain and sanitized
# runs); the C++ kernel checks and the FFT accuracy table, which build into the same directory,
# stay together in the first. Each half's output goes to a log, printed once both have ended.
# Usage: tools/pytest_halves.sh TESTS_DIR LOG_DIR PYTHON -m pytest [OPTIONS...]
set -uo pipefail
tests=$1
logs=$2
shift 2
mkdir -p "$logs"
second=(test_fuzz.py test_leaks.py test_threads.py test_result_memory.py)

ignored=()
listed=()
for name in "${second[@]}"; do
    ignored+=(--ignore "$tests/$name")
    listed+=("$tests/$name")
done
# Each half writes no cache of its own: two sessions would write the same cache directory.
"$@" -p no:cacheprovider "$tests" "${ignored[@]}" >"$logs/first-half.log" 2>&1 &
first_pid=$!
"$@" -p no:cacheprovider "${listed[@]}" >"$logs/second-half.log" 2>&1 &
second_pid=$!
wait "$first_pid"
first_status=$?
wait "$second_pid"
second_status=$?
for half in first second; do
    echo "=== $half half ($logs/$half-half.log)"
    cat "$logs/$half-half.log"
done
[ "$first_status" -eq 0 ] && [ "$second_status" -eq 0 ]
