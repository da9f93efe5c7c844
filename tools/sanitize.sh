#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer into build/sanitize, with
# its C++ kernel checks in the same tree (the normal build in .venv is left alone), and runs the
# test suite against it, less the tests marked around_module in tests/conftest.py, with the
# sanitizer runtime preloaded into the uninstrumented interpreter. Any sanitizer report fails the
# run. The whole suite runs on TEST_WORKERS pytest processes (2 unless set); extra arguments go to
# a single pytest run instead, e.g. tools/sanitize.sh tests/test_ssa.py -x
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

# The test dependencies and the build toolchain come from .venv.
tools/venv.sh test scale demo
PY=$ROOT/.venv/bin/python
SITE=$ROOT/build/sanitize/site
tools/build_variant.sh sanitize -DOSTREL_SANITIZE=ON

# The runtimes the module was linked against, not whichever the default compiler would name.
module=$(ls "$SITE"/_ostrel_native*.so)
libasan=$(ldd "$module" | awk '/libasan/ { print $3; exit }')
libstdcxx=$(ldd "$module" | awk '/libstdc\+\+/ { print $3; exit }')
[ -f "$libasan" ] || { echo "$module is not linked against libasan" >&2; exit 1; }
[ -f "$libstdcxx" ] || { echo "$module is not linked against libstdc++" >&2; exit 1; }

export OSTREL_SANITIZED=1   # lets the few tests that measure memory or time skip themselves
export OSTREL_BUILD_TREE=$ROOT/build/sanitize/cmake   # the C++ kernel checks built beside the module
# CPython is not instrumented, so the runtime must come first in the process. The C++ library is
# preloaded beside it because the runtime's interceptor of C++ throws binds to the real one at
# start-up; were the C++ library loaded only with the module, every throw would abort.
export LD_PRELOAD="$libasan $libstdcxx"
# Every Python object becomes a heap block the sanitizer tracks: overruns of object memory are
# caught, and the leak checker sees the pointers objects hold (pymalloc's arenas are invisible to it).
export PYTHONMALLOC=malloc
# allocator_may_return_null: impossible sizes must reach the module as std::bad_alloc (MemoryError).
# max_allocation_size_mb: the sanitizer's allocator reserves address space without the kernel's
# overcommit check, which is what refuses a single block larger than the machine in the normal
# build; capping blocks at physical memory keeps that refusal (instead of a killed process).
# leak_check_at_exit=0: Python processes are checked while alive (tools/lsan_per_test.py); the C++
# kernel test program turns the exit-time check back on for itself.
memory_mb=$(awk '/^MemTotal:/ { print int($2 / 1024); exit }' /proc/meminfo)
export ASAN_OPTIONS=max_allocation_size_mb=$memory_mb:detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
export PYTHONPATH=$SITE:$ROOT/tools${PYTHONPATH:+:$PYTHONPATH}

# The tests must import the sanitized build, never the normal one installed in .venv.
loaded=$("$PY" -c 'import _ostrel_native; print(_ostrel_native.__file__)')
case "$loaded" in
    "$SITE"/*) ;;
    *) echo "the tests would import $loaded instead of the sanitized build in $SITE" >&2; exit 1 ;;
esac

# Sanitizer reports go straight to file descriptor 2: with pytest capturing at that level, a report
# followed by an abort would vanish with the capture file, so only Python-level output is captured.
# With a selection of tests, one pytest runs it; otherwise the whole suite runs on TEST_WORKERS processes.
[ $# -eq 0 ] || exec "$PY" -m pytest -p lsan_per_test --capture=sys -m "not around_module" "$@"
LOG=$ROOT/build/sanitize/pytest.log
suite() { "$PY" -m pytest -n "${TEST_WORKERS:-2}" -p lsan_per_test --capture=sys -m "not around_module" "$@" 2>&1 | tee "$LOG"; }
suite && exit 0
# LeakSanitizer's stop-the-world tracer, the thread that suspends the others for a leak check,
# now and then dies of a segmentation fault of its own ("Tracer caught signal 11"), which aborts
# the test process in the middle of a test that has passed. That is a fault of the runtime, not of
# the code under test, and it does not repeat: a run that met it runs the tests that failed once
# more, and passes only if they all pass then. Any other failure fails the run.
grep -q "Tracer caught signal" "$LOG" || exit 1
echo "sanitize: LeakSanitizer's tracer crashed during the run; the failed tests run once more" >&2
suite --last-failed
