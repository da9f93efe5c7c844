"""Python child processes for the tests that must watch a call from outside (a hang, a signal, a
process-wide first time): they run this interpreter with tests/ on the import path, so that the
child reads the same call table as the parent."""

import os
import subprocess
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parent


def environment():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(TESTS), os.environ.get("PYTHONPATH")])))


def command(source, *argv):
    return [sys.executable, "-c", source, *map(str, argv)]


def run_python(source, *argv, timeout=120):
    """Runs source in a child; asserts that it exited cleanly and returns its standard output."""
    done = subprocess.run(command(source, *argv), capture_output=True, text=True, timeout=timeout, env=environment())
    assert done.returncode == 0, done.stderr
    return done.stdout
