"""No call lets go of the interpreter lock, not even the first large call of a process.

MA and STD read the caller's array in place while they run; were the lock released during the
call, another thread could rewrite that array under them. Each check runs in a fresh child
process, since what it probes happens once per process (setting up the allocator of large
results).
"""

import subprocess
import sys
import textwrap

import pytest

# The child's calls: the first large result of each kind in a fresh process.
LARGE_CALLS = {
    "ma": "partial(native.ma_baseline_decompose, y, 5, 7)",
    "std": "partial(native.std_decompose, y, 12)",
    "mssa_fast": "partial(native.mssa_decompose, y2, 32, 16, speed_mode='fast', power_iterations=2)",
    "stft": "partial(native.gabor_stft_rfft, y, 64, 16, 64, np.hanning(64))",
}

PRELUDE = """
import itertools, operator, sys, threading
from functools import partial
import numpy as np
import _ostrel_native as native

y = np.sin(np.arange(400_000) * 0.01) + 1.0
# 16 components of 8,200 x 2 samples: a component stack just over 2 MiB.
y2 = np.column_stack([y[:8200], y[:8200] * 0.5])
calls = {calls!r}
# A tiny switch interval: a thread waiting for the lock asks for it almost at once, and once it
# has asked, the next release must hand the lock over. A few milliseconds of C code that holds
# the lock (summing a range) make sure the request is standing before the call starts.
sys.setswitchinterval(1e-6)
hold_lock = partial(sum, range(300_000))
"""

COUNTER_CHILD = PRELUDE + """
ticks = itertools.count()
stop = False

def spin():
    for _ in ticks:  # each step advances the counter before the next possible switch
        if stop:
            break

spinner = threading.Thread(target=spin)
spinner.start()
moved = {{}}
for name, source in calls.items():
    call = eval(source)
    # Holding the lock, reading the counter, the call and the second reading run back to back in
    # C code (partial, map and operator.call are all C): no Python line of this thread, where the
    # lock may change hands, lies between them.
    _, before, _, after = list(map(operator.call, [hold_lock, ticks.__repr__, call, ticks.__repr__]))
    moved[name] = int(after[6:-1]) - int(before[6:-1])  # 'count(n)'
stop = True
spinner.join()
print(moved)
"""

REWRITE_CHILD = PRELUDE + """
stop = False
rewriting = threading.Event()

def rewrite():
    # Short slices: NumPy fills them without letting go of the lock, so the writer can only run
    # where the lock changes hands.
    value = -1.0
    while not stop:
        for start in range(0, y.size, 256):
            y[start:start + 256] = value
            rewriting.set()
        value = -value

writer = threading.Thread(target=rewrite)
writer.start()
rewriting.wait()
# The snapshot (tobytes copies without letting go of the lock) is what the call starts from; the
# writer cannot change it under the call unless the call lets go of the lock.
_, snapshot, result = list(map(operator.call, [hold_lock, y.tobytes, partial(native.{function}, y, {arguments})]))
stop = True
writer.join()
expected = native.{function}(np.frombuffer(snapshot), {arguments})
same = all(np.array_equal(result[key], expected[key], equal_nan=True) for key in ("trend", "season", "residual"))
print(same)
"""


def run_child(source):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip().splitlines()[-1]


@pytest.mark.parametrize("kind", LARGE_CALLS)
def test_first_large_call_never_releases_the_lock(kind):
    moved = eval(run_child(COUNTER_CHILD.format(calls={kind: LARGE_CALLS[kind]})))  # noqa: S307 - our child's dict
    assert moved == {kind: 0}


@pytest.mark.parametrize("function, arguments", [("ma_baseline_decompose", "5, 7"), ("std_decompose", "12")])
def test_input_rewritten_by_another_thread_does_not_reach_the_first_large_call(function, arguments):
    child = REWRITE_CHILD.format(calls={}, function=function, arguments=arguments)
    assert run_child(child) == "True"
