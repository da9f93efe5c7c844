"""Builds the C++ kernel checks against the kernel library alone and runs them with CTest: fast
paths against the plain paths beside them, memory plans, exact summation."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# Under `make sanitize` the checks are built with the sanitizers too, and under `make test-plain`
# with every SIMD path compiled out, each in a directory of its own so that no two builds ever
# overwrite each other.
SANITIZED = os.environ.get("OSTREL_SANITIZED") == "1"
PLAIN_ONLY = os.environ.get("OSTREL_PLAIN_ONLY") == "1"
BUILD = ROOT / "build" / ("sanitize/" if SANITIZED else "") / ("kernel-tests-plain" if PLAIN_ONLY else "kernel-tests")


def _tool(name) -> str:
    local = Path(sys.executable).with_name(name)
    return str(local) if local.exists() else shutil.which(name) or name


def _run(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    assert done.returncode == 0, f"{' '.join(command)}\n{done.stdout}\n{done.stderr}"
    return done


def test_kernel_checks_pass():
    generator = ["-G", "Ninja"] if Path(sys.executable).with_name("ninja").exists() else []
    # The build tools are not ours to check: they run without the preloaded sanitizer runtime.
    tools_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    _run(
        [
            _tool("cmake"),
            "-S",
            str(ROOT),
            "-B",
            str(BUILD),
            "-DOSTREL_BUILD_MODULE=OFF",
            "-DBUILD_TESTING=ON",
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DOSTREL_SANITIZE={'ON' if SANITIZED else 'OFF'}",
            f"-DOSTREL_PLAIN_ONLY={'ON' if PLAIN_ONLY else 'OFF'}",
            *generator,
        ],
        env=tools_env,
    )
    _run([_tool("cmake"), "--build", str(BUILD), "-j2"], env=tools_env)
    checks_env = dict(tools_env)
    if SANITIZED:
        # The programs are all our own code, so their exit-time leak check stays on (the Python
        # processes of the run check for leaks while alive instead), and they need the runtime
        # they were linked with rather than a preloaded one.
        checks_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":leak_check_at_exit=1"
    _run([_tool("ctest"), "--test-dir", str(BUILD), "--output-on-failure"], env=checks_env)
