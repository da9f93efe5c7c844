#!/usr/bin/env bash
# Makes .venv ready for one step: finds CPython 3.12, creates the environment if it is missing,
# installs the step's requirements when they changed and rebuilds the module when its sources
# changed. Usage: tools/venv.sh [--requirements-only] REQUIREMENTS_NAME...   (files under requirements/)
# PYTHON=/path/to/python3.12 chooses the interpreter; .venv is rebuilt when it was made with another.
set -euo pipefail
cd "$(dirname "$0")/.."

is_python312() {
    "$1" -c 'import sys; sys.exit(0 if sys.implementation.name == "cpython" and sys.version_info[:2] == (3, 12) else 1)' \
        >/dev/null 2>&1
}

# The real interpreter behind a command, a pyenv shim or a virtual environment.
base_interpreter() { "$1" -c 'import os, sys; print(os.path.realpath(sys._base_executable))'; }

# A PYTHON that cannot serve is reported in one message before anything is touched.
check_requested_python() {
    if ! "$PYTHON" -c '' >/dev/null 2>&1; then
        echo "PYTHON=$PYTHON cannot be run; point it at CPython 3.12 or leave it unset." >&2
        exit 1
    fi
    if ! is_python312 "$PYTHON"; then
        local version
        version=$("$PYTHON" -c 'import platform; print(platform.python_implementation(), platform.python_version())')
        echo "PYTHON=$PYTHON is $version, but this project needs CPython 3.12; point PYTHON at a 3.12 interpreter or leave it unset." >&2
        exit 1
    fi
}

find_python() {
    if [ -n "${PYTHON:-}" ]; then echo "$PYTHON"; return; fi
    if command -v python3.12 >/dev/null 2>&1 && is_python312 python3.12; then echo python3.12; return; fi
    local root
    root=$( (command -v pyenv >/dev/null 2>&1 && pyenv root) || echo "$HOME/.pyenv")
    local candidate
    for candidate in $(ls -d "$root"/versions/3.12.* 2>/dev/null | sort -V -r); do
        if is_python312 "$candidate/bin/python"; then echo "$candidate/bin/python"; return; fi
    done
    echo "CPython 3.12 was not found (neither python3.12 on PATH nor pyenv's 3.12)." >&2
    echo "Install it, or point the build at it: make PYTHON=/path/to/python3.12 <target>" >&2
    exit 1
}

# One line per step that does work: what it is, what it costs on a first run (measured on the
# project's shared 2-core machine with a local package index), then how long it took. A run with
# nothing to do prints nothing.
step_started=0
step() {
    printf 'venv.sh: %s (first time: %s) ...' "$1" "$2"
    step_started=$SECONDS
}
step_done() { echo " ${1:-done} in $((SECONDS - step_started)) s"; }

# What installing each requirements file costs into a fresh .venv.
first_install_cost() {
    case "$1" in
        build) echo "about 10 s" ;;
        test) echo "about 25 s" ;;
        demo) echo "about 10 s" ;;
        scale) echo "about 10 s" ;;
        bench) echo "about 35 s" ;;
        lint) echo "about 5 s" ;;
        *) echo "tens of seconds" ;;
    esac
}

[ -z "${PYTHON:-}" ] || check_requested_python

if [ -x .venv/bin/python ] && is_python312 .venv/bin/python && [ -n "${PYTHON:-}" ]; then
    made_with=$(base_interpreter .venv/bin/python)
    requested=$(base_interpreter "$PYTHON")
    if [ "$made_with" != "$requested" ]; then
        echo "PYTHON=$PYTHON is $requested, but .venv was made with $made_with: rebuilding .venv and the module." >&2
        rm -rf .venv build/dev  # the module's build cache names the old interpreter too
    fi
fi

if [ ! -x .venv/bin/python ] || ! is_python312 .venv/bin/python; then
    rm -rf .venv
    # An assignment, so that find_python's failure stops the script here.
    python=$(find_python)
    step "creating .venv with $python and upgrading its pip" "about 10 s"
    "$python" -m venv .venv
    .venv/bin/python -m pip install --quiet --upgrade pip
    step_done
fi

pip_quiet() { .venv/bin/python -m pip install --quiet --disable-pip-version-check "$@"; }

# --requirements-only: the step needs no module (the linters), so none is built.
build_module=true
if [ "${1:-}" = "--requirements-only" ]; then
    build_module=false
    shift
fi

# Requirements: reinstalled only when the file differs from the one last installed.
for name in build "$@"; do
    file="requirements/$name.txt"
    stamp=".venv/.stamp-req-$name"
    if [ ! -f "$stamp" ] || ! cmp -s "$file" "$stamp"; then
        step "installing $file" "$(first_install_cost "$name")"
        # A line marked "# optional" may fail to install (a package without a wheel for this
        # machine): the file is then installed without it, and the next run tries again.
        if pip_quiet -r "$file"; then
            cp "$file" "$stamp"
            step_done
        elif grep -q '# optional' "$file"; then
            grep -v '# optional' "$file" >".venv/.req-$name-required.txt"
            pip_quiet -r ".venv/.req-$name-required.txt"
            step_done "done without $(grep '# optional' "$file" | cut -d' ' -f1 | tr '\n' ' ')"
        else
            exit 1
        fi
    fi
done

# The module: rebuilt (incrementally, in build/dev) when any source or build file is newer or the
# tree is gone, with the C++ kernel checks and the probe programs the tests drive (tests/native,
# BUILD_TESTING) built in the same tree, from the same kernel objects as the module;
# tests/kernel_build.py brings them up to date after a change to tests/native alone. Only this
# build, whose toolchain lives in .venv, keeps its build directory in the checkout: a plain
# `pip install .` builds in a temporary one, since its isolated toolchain is deleted after the
# install and a CMake cache pointing into it would force the next build here to start over.
stamp=.venv/.stamp-module
if ! $build_module; then
    :
elif [ ! -f "$stamp" ] || [ -n "$(find src stubs CMakeLists.txt pyproject.toml -newer "$stamp" -print -quit)" ] \
   || [ ! -f build/dev/CMakeCache.txt ] || ! .venv/bin/python -c 'import _ostrel_native' >/dev/null 2>&1; then
    step "building the module and its C++ checks" "1.5 to 3 min; later builds recompile only what changed"
    touch "$stamp.new"
    pip_quiet --no-build-isolation --no-deps --config-settings=build-dir=build/dev \
        --config-settings=cmake.define.OSTREL_WARNINGS_AS_ERRORS=ON --config-settings=cmake.define.BUILD_TESTING=ON .
    mv "$stamp.new" "$stamp"
    step_done
fi
