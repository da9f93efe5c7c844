"""No call lets go of the interpreter lock, not even the first large call of a process.

MA and STD read the caller's array in place while they run; were the lock released during any
call, another thread could rewrite the array under it. Each check runs in a fresh child
process, since what it probes happens once per process (setting up the allocator of large
results).
"""

import pytest

import call_table
import child

# The first large result of each kind in a fresh process. Calls that look up NumPy routines run
# Python code, where the lock may change hands, so they cannot take part.
LARGE_CALLS = [
    pytest.param(case.name, id=case.description)
    for case in call_table.large_cases()
    if not case.services and not case.converted
]

PRELUDE = """
import itertools, operator, sys, threading
from functools import partial
import numpy as np
import call_table

case = call_table.FUNCTIONS[sys.argv[1]].large()
# Called straight from C: a Python-level wrapper would be a place where the lock may change hands.
call = partial(case.function, *case.args, **case.kwargs)
# A tiny switch interval: a thread waiting for the lock asks for it almost at once, and once it
# has asked, the next release must hand the lock over. A few milliseconds of C code that holds
# the lock (summing a range) make sure the request is standing before the call starts.
sys.setswitchinterval(1e-6)
hold_lock = partial(sum, range(300_000))
"""

COUNTER_CHILD = (
    PRELUDE
    + """
ticks = itertools.count()
stop = False

def spin():
    for _ in ticks:  # each step advances the counter before the next possible switch
        if stop:
            break

spinner = threading.Thread(target=spin)
spinner.start()
# Holding the lock, reading the counter, the call and the second reading run back to back in C
# code (partial, map and operator.call are all C): no Python line of this thread, where the lock
# may change hands, lies between them.
_, before, _, after = list(map(operator.call, [hold_lock, ticks.__repr__, call, ticks.__repr__]))
stop = True
spinner.join()
print(int(after[6:-1]) - int(before[6:-1]))  # 'count(n)'
"""
)

REWRITE_CHILD = (
    PRELUDE
    + """
from compare import differences

name = call_table.FUNCTIONS[case.name].arrays[0].name
y = case.argument(name)
stop = False
rewriting = threading.Event()

# Short runs of 256 values, of the flat view even for a 2-D spectrum: NumPy lets go of the lock
# for fills of more than 500 values (256 rows of a spectrum would be thousands), and a fill running
# outside the lock would race the snapshot below; these fills keep it, so the writer can only run
# where the lock changes hands.
flat = y.reshape(-1)
assert np.shares_memory(flat, y)

def rewrite():
    value = -1.0
    while not stop:
        for start in range(0, flat.size, 256):
            flat[start:start + 256] = value
            rewriting.set()
        value = -value

writer = threading.Thread(target=rewrite)
writer.start()
rewriting.wait()
# The snapshot (tobytes copies without letting go of the lock) is what the call starts from; the
# writer cannot change it under the call unless the call lets go of the lock.
_, snapshot, result = list(map(operator.call, [hold_lock, y.tobytes, call]))
stop = True
writer.join()
expected = case.changed(case.id, {name: np.frombuffer(snapshot, y.dtype).reshape(y.shape)}).call()
print(differences(result, expected))
"""
)


def last_line(source, name):
    return child.run_python(source, name).strip().splitlines()[-1]


@pytest.mark.parametrize("name", LARGE_CALLS)
def test_first_large_call_never_releases_the_lock(name):
    assert last_line(COUNTER_CHILD, name) == "0"


@pytest.mark.parametrize("name", LARGE_CALLS)
def test_input_rewritten_by_another_thread_does_not_reach_the_first_large_call(name):
    assert last_line(REWRITE_CHILD, name) == "[]"
