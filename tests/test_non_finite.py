"""A non-finite value in any array argument of any function never hangs the call.

LAPACK's SVD may loop forever on an infinity, so a non-finite sample must never reach it: the calls
that use NumPy's SVD raise LinAlgError instead, and every other call returns. Each function runs in
a child process with a time limit, so a hang fails the test instead of the run; the child prints
one line per case, so a hang shows where it happened.
"""

import pytest

import call_table
import child

VALUES = ["inf", "-inf", "nan"]

CHILD = """
import sys
import numpy as np
import call_table

for case in call_table.FUNCTIONS[sys.argv[1]].valid(0):
    for array in call_table.FUNCTIONS[case.name].arrays:
        for value in sys.argv[2:]:
            given = np.array(case.argument(array.name), dtype=array.dtype)
            given.flat[given.size // 3] = float(value)
            try:
                case.changed(case.id, {array.name: given}).call()
                outcome = "returned"
            except np.linalg.LinAlgError as error:
                outcome = f"LinAlgError {error}"
            print(case.description, array.name, value, outcome, flush=True)
    # The same call without the bad value still succeeds.
    case.call()
print("done")
"""


def expected_lines(name):
    lines = []
    for case in call_table.FUNCTIONS[name].valid(0):
        outcome = "LinAlgError SVD did not converge" if "linalg.svd" in case.services else "returned"
        lines += [
            f"{case.description} {array.name} {value} {outcome}"
            for array in call_table.FUNCTIONS[name].arrays
            for value in VALUES
        ]
    return lines + ["done"]


@pytest.mark.parametrize("name", call_table.NAMES)
def test_non_finite_values_return_or_raise_linalg_error(name):
    output = child.run_python(CHILD, name, *VALUES, timeout=60)
    assert output.splitlines() == expected_lines(name)
