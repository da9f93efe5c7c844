"""The type stubs as a user's tools meet them: installed with the module, matching its functions,
accepting typical code under mypy --strict and rejecting typical mistakes.

mypy runs from a directory outside the source tree, so the only stubs it can find are those that
the installed wheel put beside the module.
"""

import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import _ostrel_native as native

CHECKS = Path(__file__).resolve().parent / "typing_checks"
STUB_PACKAGE = "_ostrel_native-stubs"


@pytest.fixture(scope="module")
def outside(tmp_path_factory):
    """A working directory with the files to check and a mypy configuration of its own (so no
    user or project configuration applies) that gives the runs one shared cache."""
    directory = tmp_path_factory.mktemp("typing")
    (directory / "mypy.ini").write_text("[mypy]\ncache_dir = .mypy_cache\n")
    for source in CHECKS.glob("*.py"):
        shutil.copy(source, directory / source.name)
    return directory


def run_mypy(directory, *arguments):
    command = [sys.executable, "-m", *arguments]
    environment = {key: value for key, value in os.environ.items() if key not in ("MYPYPATH", "PYTHONPATH")}
    return subprocess.run(command, cwd=directory, capture_output=True, text=True, env=environment, timeout=300)


def installed_stub():
    return Path(native.__file__).resolve().parent / STUB_PACKAGE / "__init__.pyi"


def test_the_wheel_installs_the_stub_package_beside_the_module():
    recorded = {str(path) for path in importlib.metadata.files("ostrel-native")}
    assert f"{STUB_PACKAGE}/__init__.pyi" in recorded
    assert installed_stub().is_file()


def test_stubtest_finds_the_installed_stubs_and_they_match(outside):
    run = run_mypy(
        outside, "mypy.stubtest", "--mypy-config-file", "mypy.ini", "--strict-type-check-only", "_ostrel_native"
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert "no issues found" in run.stdout


def test_typical_use_passes_strict_checking(outside):
    run = run_mypy(outside, "mypy", "--strict", "typical_use.py")
    assert run.returncode == 0, run.stdout + run.stderr


def test_each_typical_mistake_is_reported_once(outside):
    expected = {}
    for number, line in enumerate((CHECKS / "typical_mistakes.py").read_text().splitlines(), start=1):
        if "# error: " in line:
            expected[number] = line.split("# error: ", 1)[1]
    assert expected
    run = run_mypy(outside, "mypy", "--strict", "typical_mistakes.py")
    reported = {}
    for line in run.stdout.splitlines():
        found = re.match(r"typical_mistakes\.py:(\d+): error: (.*)", line)
        if found:
            reported.setdefault(int(found.group(1)), []).append(found.group(2))
    assert sorted(reported) == sorted(expected), run.stdout
    for number, messages in reported.items():
        assert len(messages) == 1 and messages[0].startswith(expected[number]), (number, messages)
