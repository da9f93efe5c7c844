"""Calls whose working set cannot fit are refused with MemoryError before any page is touched.

Under overcommit such an allocation may succeed and the process be killed later while the pages
are filled; the module plans each call's memory first instead. Every case here must leave the
process as it found it and the module usable.
"""

import os

import numpy as np
import pytest

import _ostrel_native as native
import call_table
from process_memory import obtainable_bytes, rss_bytes


@pytest.mark.parametrize("case", call_table.refused_cases(), ids=lambda case: case.description)
def test_impossible_working_sets_raise_memory_error_and_hold_nothing(case):
    call_once = lambda: pytest.raises(MemoryError, case.call)  # noqa: E731
    call_once()  # the first call may fault in code and NumPy's own caches
    before = rss_bytes()
    for _ in range(3):
        call_once()
    if not os.environ.get("OSTREL_SANITIZED"):
        assert rss_bytes() - before < 16 << 20
    # The function is still usable.
    small_call = call_table.FUNCTIONS[case.name].valid(0)[0]
    call_table.check_outcome(small_call, small_call.call())


# (function, input shape for N samples, window) where the trajectory matrix alone is a quarter of
# what the machine can give, while the "exact" plan for every triple (NumPy's SVD of the matrix, or
# Lanczos bases as long) needs several times more.
UNKNOWN_MODE = [
    (native.ssa_decompose, lambda n: (n,), "SSA native speed_mode must be 'exact' or 'fast'.", 2),
    (native.mssa_decompose, lambda n: (n, 2), "MSSA native speed_mode must be 'exact' or 'fast'.", 4),
]


@pytest.mark.parametrize("function, shape, message, matrix_per_n_squared", UNKNOWN_MODE, ids=["ssa", "mssa"])
def test_unknown_speed_mode_is_a_value_error_whatever_the_size(function, shape, message, matrix_per_n_squared):
    # The mode is refused once the matrix exists, so a matrix that fits must reach that refusal
    # even where the "exact" solver's working set could not be had.
    n = int((obtainable_bytes() / 4 / matrix_per_n_squared) ** 0.5)
    y = np.zeros(shape(n))
    with pytest.raises(MemoryError):
        function(y, n // 2, n)
    with pytest.raises(ValueError) as refused:
        function(y, n // 2, n, speed_mode="bad")
    assert str(refused.value) == message
