"""Ctrl-C ends every long call cleanly.

Each long call of the call table would run for minutes or hours; it starts in a child process,
which gets SIGINT a moment later. The call holds the interpreter lock throughout, so only the
kernel's own periodic signal check can end it: the child must see KeyboardInterrupt promptly,
must have released the call's buffers, and must be able to use the same function again.
"""

import os
import signal
import subprocess
import time

import pytest

import call_table
import child

CHILD = """
import signal
import sys
import call_table

# A suite started as a background job hands its children SIGINT ignored; Ctrl-C is what is tested.
signal.signal(signal.SIGINT, signal.default_int_handler)
from process_memory import rss_bytes

name, case_id = sys.argv[1:]
long_call = call_table.case_by_id(case_id, call_table.FUNCTIONS[name].long())
small_call = call_table.FUNCTIONS[name].valid(0)[0]
before = rss_bytes()
print("ready", flush=True)
try:
    long_call.call()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", rss_bytes() - before, flush=True)
small_call.call()
print("usable", flush=True)
"""


# By name and id: the child builds the long call's inputs, which the parent need not hold.
LONG_CALLS = [pytest.param(case.name, case.id, id=case.id) for case in call_table.long_cases()]


@pytest.mark.parametrize("name, case_id", LONG_CALLS)
def test_sigint_ends_a_long_call_cleanly(name, case_id):
    with subprocess.Popen(
        child.command(CHILD, name, case_id),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=child.environment(),
    ) as process:
        try:
            assert process.stdout.readline().strip() == "ready"
            time.sleep(1.0)  # well into the call: its set-up takes milliseconds
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=60)
        finally:
            process.kill()
    lines = out.split()
    assert process.returncode == 0, err
    assert lines[0] == "interrupted", out
    assert lines[-1] == "usable"
    if not os.environ.get("OSTREL_SANITIZED"):
        # Buffers of the interrupted call (hundreds of MiB for some cases) are gone.
        assert int(lines[1]) < 64 << 20
