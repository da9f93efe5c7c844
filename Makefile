# Every target prepares .venv itself (CPython 3.12, requirements, the module) and then runs.
# Set PYTHON=/path/to/python3.12 when neither python3.12 nor pyenv's 3.12 can be found.
.PHONY: demo check test bench scale clean

VENV_PY := .venv/bin/python
# The test runs spread their tests over this many pytest processes (pytest-xdist), which take the
# next test as each finishes: most of a test uses one core. The variant runs (test-plain, sanitize,
# wheel-test) read it too. The heavy tests (large calls, leak loops, the fuzzing's children) are
# sized for two at a time on this project's 2-core, 24 GiB machines.
export TEST_WORKERS ?= 2

# One CMake tree per build of the module: build/dev for the module in .venv (tools/venv.sh), and
# build/plain/cmake, build/sanitize/cmake and build/wheel/cmake for the variants. Each tree also
# builds the C++ kernel checks and the probe programs the tests drive (tests/native), from the same
# kernel objects as its module, and the tests run those of the module they import
# (tests/kernel_build.py). The sdist's two installs (tools/sdist.sh) build the module alone, as a
# user's pip does, in temporary directories of pip's.
# Every C++ build but the wheel's goes through ccache from requirements/build.txt: a later run or a
# fresh clone on the same machine finds its objects in the cache (paths inside the checkout are
# hashed relative to it). The wheel's zig toolchain builds without it (tools/wheel.sh).
export CMAKE_CXX_COMPILER_LAUNCHER := $(CURDIR)/.venv/bin/ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

demo:
	tools/venv.sh demo
	$(VENV_PY) examples/quickstart.py

# The inner loop: every function's main paths, errors and reference agreements, the C++ kernel
# checks (CTest in build/dev, one pytest test per program: tests/test_kernel_programs.py) and the
# docs' examples; the robustness checks marked slow (tests/conftest.py) are left to `make test`,
# which runs the whole suite.
check:
	tools/venv.sh test scale demo
	$(VENV_PY) -m pytest -n $(TEST_WORKERS) -m "not slow"

test:
	tools/venv.sh test scale demo
	$(VENV_PY) -m pytest -n $(TEST_WORKERS)

# ruff (lint rules and formatting) on the Python, clang-format on the C++; `make format` applies both.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
.PHONY: lint format
lint:
	tools/venv.sh --requirements-only lint
	.venv/bin/ruff check .
	.venv/bin/ruff format --check .
	@.venv/bin/clang-format --dry-run --Werror $(CXX_SOURCES) && echo "clang-format: $(words $(CXX_SOURCES)) files clean"

format:
	tools/venv.sh --requirements-only lint
	.venv/bin/ruff check --fix .
	.venv/bin/ruff format .
	.venv/bin/clang-format -i $(CXX_SOURCES)

# The test suite against a build with every SIMD fast path compiled out (build/plain), less the
# tests of the Python around the module (marked around_module), which reach no other compiled code.
.PHONY: test-plain
test-plain:
	tools/test_plain.sh

# The test suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer, less the
# tests marked around_module.
.PHONY: sanitize
sanitize:
	tools/sanitize.sh

bench:
	tools/venv.sh bench
	$(VENV_PY) benchmarks/run.py

# Many series on local Dask workers: series per second on 1 worker and on 2, then the speed-up.
scale:
	tools/venv.sh scale
	$(VENV_PY) examples/many_series.py --speed-up

# Hostile-input soak with random seeds: FUZZ_SECONDS (default 600) shared among the functions;
# FUZZ_EXAMPLES caps the cases per function, FUZZ_CALL_SECONDS is each call's time limit.
.PHONY: fuzz
fuzz:
	tools/venv.sh test
	FUZZ_SECONDS=$${FUZZ_SECONDS:-600} $(VENV_PY) -m pytest tests/test_fuzz.py -k hostile_calls

# The portable wheel: dist/ostrel_native-*-manylinux_2_28_x86_64.whl, built with zig's clang for
# glibc 2.28 (its toolchain installs itself into .venv) and checked before it lands in dist/.
.PHONY: wheel wheel-test sdist
wheel:
	tools/wheel.sh

# The test suite (less the tests marked around_module) against the wheel installed into a fresh
# environment, with the C++ kernel checks that zig built beside the wheel's module, then its results
# compared bit for bit with the source build's.
wheel-test: wheel
	tools/wheel_test.sh

# The source distribution, dist/ostrel_native-*.tar.gz, checked by installing it with pip into a
# fresh environment (which builds the module from it with a compiler).
sdist:
	tools/sdist.sh

clean:
	rm -rf build .venv demo.png
