"""Ctrl-C ends every long call cleanly, and a signal handler that rewrites the input mid-call
does not change the result.

Each long call of the call table would run for minutes or hours; it starts in a child process,
which gets SIGINT a moment later. The call holds the interpreter lock throughout, so only the
kernel's own periodic signal check can end it: the child must see KeyboardInterrupt promptly,
must have released the call's buffers, and must be able to use the same function again.
"""

import functools
import operator
import os
import signal
import subprocess
import time

import numpy as np
import pytest

import call_table
import child
from compare import differences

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
LONG_CALLS = [pytest.param(case.name, case.id, id=case.description) for case in call_table.long_cases()]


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
            # Well into the call, whose set-up takes milliseconds, and well before the end of the
            # shortest long call (the period search, about a second).
            time.sleep(0.3)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=60)
        finally:
            process.kill()
    lines = out.split()
    assert process.returncode == 0, err
    assert lines[0] == "interrupted", out
    assert lines[-1] == "usable"
    if not os.environ.get("OSTREL_SANITIZED"):
        # Buffers of the interrupted call (hundreds of MiB for some cases) are gone, and so are the
        # freed blocks the C allocator would keep for reuse: every entry point hands them back to
        # the system when it ends by an exception. Measured: at most 4.4 MiB kept with that, up to
        # 84 MiB (the exact SSA's) without it.
        assert int(lines[1]) < 16 << 20


def _spectrum(frames, bins):
    rng = np.random.default_rng(frames)
    return (rng.standard_normal((frames, bins)) + 1j * rng.standard_normal((frames, bins))).astype(np.complex64)


# Calls whose kernels check for interrupts while they read a series the caller passed, by the
# series' length, named in words: STD's period search, VMD, the STFT, its inverse (whose input is
# the spectrum) and the cluster decomposition.
def _rewritten_calls():
    from call_table import CENTROIDS, MU, SIGMA, seasonal

    window = np.hanning(256)
    return {
        f"{call_table.STD}, period search on n samples": lambda n: (call_table.STD, (seasonal(n, 1),)),
        f"{call_table.VMD}, 3 modes on n / 4 samples": lambda n: (
            call_table.VMD,
            (seasonal(n // 4, 2), 2000.0, 0.0, 3, 0, 1, 0.0, 200),
        ),
        f"{call_table.STFT} on 16 n samples": lambda n: (call_table.STFT, (seasonal(16 * n, 3), 256, 16, 512, window)),
        f"{call_table.ISTFT} of n frames": lambda n: (
            call_table.ISTFT,
            (_spectrum(n, 257), 256, 16, 512, window, 16 * n),
        ),
        f"{call_table.CLUSTER} on 4 n samples": lambda n: (
            call_table.CLUSTER,
            (seasonal(4 * n, 4), CENTROIDS, MU, SIGMA, 256, 16, 512, window, True),
        ),
    }


REWRITTEN_CALLS = _rewritten_calls()


@pytest.mark.parametrize("label", REWRITTEN_CALLS)
def test_a_signal_handler_rewriting_the_input_mid_call_does_not_change_the_result(label):
    # Signal handlers run inside the kernel's interrupt checks, as Python code that may write into
    # the caller's series: the call must still return what a lone call on the series as it was at
    # the start returns. The series grows until the timer's handler has run during the call.
    handled = []

    def rewrite(signum, frame):
        handled.append(signum)
        series.fill(-float(len(handled)))

    previous = signal.signal(signal.SIGALRM, rewrite)
    try:
        for n in (1 << k for k in range(12, 23)):
            name, args = REWRITTEN_CALLS[label](n)
            series = args[0]
            snapshot = series.copy()
            call = functools.partial(getattr(call_table.native, name), *args)
            signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
            # C calls back to back: no Python line, where a handler could also run, lies between
            # the two counts and the call.
            before, result, after = list(map(operator.call, [handled.__len__, call, handled.__len__]))
            signal.setitimer(signal.ITIMER_REAL, 0, 0)
            if after - before >= 2:
                break
        else:
            pytest.fail(f"{label}: no handler ran during the call, even for n = {n}")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        signal.signal(signal.SIGALRM, previous)
    assert not np.array_equal(series, snapshot)
    assert differences(result, getattr(call_table.native, name)(snapshot, *args[1:])) == []
