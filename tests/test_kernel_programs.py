"""Builds and runs the C++ kernel checks: fast paths against the plain paths beside them."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# Under `make sanitize` the program is built with the sanitizers too, in a directory of its own so
# that the two builds never overwrite each other.
SANITIZED = os.environ.get("OSTREL_SANITIZED") == "1"
BUILD = ROOT / "build" / ("sanitize/kernel-tests" if SANITIZED else "kernel-tests")


def _cmake() -> str:
    local = Path(sys.executable).with_name("cmake")
    return str(local) if local.exists() else shutil.which("cmake") or "cmake"


def _run(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    assert done.returncode == 0, f"{' '.join(command)}\n{done.stdout}\n{done.stderr}"
    return done


def test_kernel_checks_pass():
    generator = ["-G", "Ninja"] if Path(sys.executable).with_name("ninja").exists() else []
    # The build tools are not ours to check: they run without the preloaded sanitizer runtime.
    tools_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    _run([_cmake(), "-S", str(ROOT), "-B", str(BUILD), "-DOSTREL_KERNEL_TESTS=ON",
          "-DCMAKE_BUILD_TYPE=Release", f"-DOSTREL_SANITIZE={'ON' if SANITIZED else 'OFF'}", *generator],
         env=tools_env)
    _run([_cmake(), "--build", str(BUILD), "-j2"], env=tools_env)
    program_env = None
    if SANITIZED:
        # The program is all our own code, so its exit-time leak check stays on (the Python
        # processes of the run check for leaks while alive instead).
        program_env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":leak_check_at_exit=1")
    _run([str(BUILD / "ostrel_kernel_tests")], env=program_env)
