"""Finds CPython interpreters of other versions on this machine, for the tests of what the module
and the set-up script do under them."""

import shutil
import subprocess
from pathlib import Path


def _version(python):
    run = subprocess.run([python, "-c", "import sys; print(*sys.version_info[:2])"], capture_output=True, text=True)
    return tuple(int(part) for part in run.stdout.split()) if run.returncode == 0 else None


def find_python(accept):
    """The first runnable interpreter on PATH, then among pyenv's versions, whose (major, minor)
    version `accept` takes; None when there is none."""
    on_path = (shutil.which(name) for name in ("python3.13", "python3.11", "python3.10", "python3"))
    from_pyenv = sorted((Path.home() / ".pyenv" / "versions").glob("3.*/bin/python3"))
    for candidate in [*on_path, *map(str, from_pyenv)]:
        if candidate and (version := _version(candidate)) and accept(version):
            return candidate
    return None
