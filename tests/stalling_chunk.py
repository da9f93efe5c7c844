"""A chunk task for the lost-worker test, importable by name on the workers.

Each run appends its worker's process id to a log. The first run of the chosen chunk then writes
that id where the test looks for it and waits to be killed, so the kill always lands in the
middle of that task; any later run of the chunk (the retry on another worker) works normally.
"""

import os
import time
from pathlib import Path

from many_series import analyse_chunk

STALL_SECONDS = 60  # far longer than the test waits: the stalled run ends only by being killed


def stalled_pid_path(folder):
    return Path(folder) / "stalled-pid"


def attempts_path(folder, start):
    return Path(folder) / f"attempts-{start}"


def analyse_chunk_stalling_once(folder, stalled_start, workload, indices):
    with attempts_path(folder, indices.start).open("a") as log:
        log.write(f"{os.getpid()}\n")
    stalled = stalled_pid_path(folder)
    if indices.start == stalled_start and not stalled.exists():
        # Written whole and then renamed, so the test never reads half a number.
        partial = stalled.with_suffix(".partial")
        partial.write_text(str(os.getpid()))
        partial.rename(stalled)
        time.sleep(STALL_SECONDS)
    return analyse_chunk(workload, indices)
