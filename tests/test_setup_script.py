"""tools/venv.sh refuses an unusable PYTHON with one message, before it touches anything.

The script runs from a copy in an empty directory, so a fault here can never remove or rebuild
the .venv the tests themselves run in.
"""

import shutil
import subprocess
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
