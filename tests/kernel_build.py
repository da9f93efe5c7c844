"""Configures and builds the C++ kernel checks (tests/native) against the kernel library alone.

Under `make sanitize` the checks are built with the sanitizers too, and under `make test-plain`
with every SIMD path compiled out, each in a directory of its own so that no two builds ever
overwrite each other.
"""

import fcntl
import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SANITIZED = os.environ.get("OSTREL_SANITIZED") == "1"
PLAIN_ONLY = os.environ.get("OSTREL_PLAIN_ONLY") == "1"
BUILD = ROOT / "build" / ("sanitize/" if SANITIZED else "") / ("kernel-tests-plain" if PLAIN_ONLY else "kernel-tests")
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
    """Configures BUILD and builds every check program, or only `target`. Test processes running
    side by side take turns: two builds in one directory would overwrite each other's files."""
    BUILD.mkdir(parents=True, exist_ok=True)
    with open(BUILD / ".build-lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        configure_and_build(target)


def configure_and_build(target):
    ninja = tool("ninja")
    generator = ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"] if Path(ninja).is_absolute() else []
    env = tools_environment()
    configure = [
        tool("cmake"),
        "-S",
        str(ROOT),
        "-B",
        str(BUILD),
        "-DOSTREL_BUILD_MODULE=OFF",
        "-DBUILD_TESTING=ON",
        "-DCMAKE_BUILD_TYPE=Release",
        f"-DOSTREL_SANITIZE={'ON' if SANITIZED else 'OFF'}",
        f"-DOSTREL_PLAIN_ONLY={'ON' if PLAIN_ONLY else 'OFF'}",
        "-DOSTREL_WARNINGS_AS_ERRORS=ON",
        *generator,
    ]
    run_checked(configure, env=env)
    run_checked([tool("cmake"), "--build", str(BUILD), "-j2", *(["--target", target] if target else [])], env=env)
