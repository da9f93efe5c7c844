"""Finds the C++ kernel checks and probe programs (tests/native) of the build under test, and brings
them up to date.

They are built in the CMake tree of the module the tests import, beside it and from the same
kernel objects (BUILD_TESTING): build/dev for the module in .venv (tools/venv.sh), and the tree
that a variant run names in OSTREL_BUILD_TREE (build/plain/cmake under `make test-plain`,
build/sanitize/cmake under `make sanitize`, build/wheel/cmake, the wheel's, under `make
wheel-test`). So the checks test the kernels exactly as that module was compiled, and no tree is
configured or compiled twice.
"""

import fcntl
import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SANITIZED = os.environ.get("OSTREL_SANITIZED") == "1"
BUILD = Path(os.environ.get("OSTREL_BUILD_TREE") or ROOT / "build" / "dev")
NATIVE_PROGRAMS = BUILD / "tests" / "native"


def tool(name) -> str:
    """The build tool installed beside this interpreter, else the project's .venv's (the wheel's test
    environment has no build tools of its own), else the one on PATH."""
    for local in (Path(sys.executable).with_name(name), ROOT / ".venv" / "bin" / name):
        if local.exists():
            return str(local)
    return shutil.which(name) or name


def tools_environment():
    """The build tools are not ours to check: they run without the preloaded sanitizer runtime, as
    do the programs, which are linked with the runtime they need."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def run_checked(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    assert done.returncode == 0, f"{' '.join(command)}\n{done.stdout}\n{done.stderr}"
    return done


def build_kernel_checks(target=None):
    """Brings every program of BUILD, or only `target`, up to date: the module's build built them,
    so this compiles only what changed since (tests/native alone, which does not rebuild the
    module). Test processes running side by side take turns: two builds in one tree would
    overwrite each other's files."""
    assert (BUILD / "CMakeCache.txt").exists(), (
        f"{BUILD} holds no CMake build: the module's build configures it (tools/venv.sh for .venv, "
        "or the variant's script that set OSTREL_BUILD_TREE)"
    )
    with open(BUILD / ".build-lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        only_target = ["--target", target] if target else []
        run_checked([tool("cmake"), "--build", str(BUILD), *only_target], env=tools_environment())
