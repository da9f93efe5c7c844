"""tools/venv.sh refuses an unusable PYTHON with one message, before it touches anything, and
says in one line per step what it does, and nothing when there is nothing to do.

The script runs from a copy in an empty directory, so a fault here can never remove or rebuild
the .venv the tests themselves run in.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from interpreters import find_python

SCRIPT = Path(__file__).resolve().parent.parent / "tools" / "venv.sh"


@pytest.mark.parametrize("kind", ["another version", "missing"])
def test_an_unusable_python_is_refused_in_one_message(tmp_path, kind):
    python = (
        find_python(lambda version: version != (3, 12))
        if kind == "another version"
        else str(tmp_path / "no" / "python3.12")
    )
    if python is None:
        pytest.skip("no interpreter other than 3.12 on this machine")
    (tmp_path / "tools").mkdir()
    shutil.copy(SCRIPT, tmp_path / "tools" / "venv.sh")
    run = subprocess.run(
        ["bash", str(tmp_path / "tools" / "venv.sh"), "test"],
        capture_output=True,
        text=True,
        env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "PYTHON": python},
        timeout=60,
    )
    assert run.returncode == 1
    assert run.stdout == ""
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"PYTHON={python} "), run.stderr
    if kind == "another version":
        version = subprocess.run(
            [python, "-c", "import platform; print(platform.python_version())"], capture_output=True, text=True
        ).stdout.strip()
        assert f"is CPython {version}, but this project needs CPython 3.12" in lines[0]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["tools"]


def test_each_step_prints_one_line_and_a_warm_run_nothing(tmp_path):
    # An environment that already exists (without pip of its own: it borrows the base
    # interpreter's) and two requirements files naming only pip, which is already there: the steps
    # run for real, and install nothing.
    base = os.path.realpath(sys._base_executable)
    if subprocess.run([base, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip("the base interpreter has no pip")
    (tmp_path / "tools").mkdir()
    shutil.copy(SCRIPT, tmp_path / "tools" / "venv.sh")
    (tmp_path / "requirements").mkdir()
    for name in ("build", "extra"):
        (tmp_path / "requirements" / f"{name}.txt").write_text("pip\n")
    subprocess.run([base, "-m", "venv", "--without-pip", "--system-site-packages", str(tmp_path / ".venv")], check=True)

    def run():
        done = subprocess.run(
            ["bash", str(tmp_path / "tools" / "venv.sh"), "--requirements-only", "extra"],
            capture_output=True,
            text=True,
            env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)},
            timeout=120,
        )
        assert done.returncode == 0, done.stderr
        return done.stdout.splitlines()

    first = run()
    assert len(first) == 2
    for line, name in zip(first, ("build", "extra")):
        assert re.fullmatch(
            rf"venv\.sh: installing requirements/{name}\.txt \(first time: .+\) \.\.\. done in \d+ s", line
        )
    assert run() == []  # nothing changed: silent
    (tmp_path / "requirements" / "extra.txt").write_text("# changed\npip\n")
    again = run()
    assert len(again) == 1 and again[0].startswith("venv.sh: installing requirements/extra.txt ")
