"""Builds and runs the C++ kernel checks: fast paths against the plain paths beside them."""

import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "kernel-tests"


def _cmake() -> str:
    local = Path(sys.executable).with_name("cmake")
    return str(local) if local.exists() else shutil.which("cmake") or "cmake"


def _run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, f"{' '.join(command)}\n{done.stdout}\n{done.stderr}"
    return done


def test_kernel_checks_pass():
    generator = ["-G", "Ninja"] if Path(sys.executable).with_name("ninja").exists() else []
    _run([_cmake(), "-S", str(ROOT), "-B", str(BUILD), "-DOSTREL_KERNEL_TESTS=ON",
          "-DCMAKE_BUILD_TYPE=Release", *generator])
    _run([_cmake(), "--build", str(BUILD), "-j2"])
    _run([str(BUILD / "ostrel_kernel_tests")])
