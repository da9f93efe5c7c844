"""Child-process side of the leak tests: runs cases of call_table in a loop and reports, per case,
how the process's memory moved. Run as `python leak_probe.py loop ITERATIONS CASE_ID...` or
`python leak_probe.py defaults ITERATIONS`; prints one JSON object per line.

A child has a heap of its own, untouched by whatever the test session allocated before, so the
figures show what the module's calls keep and nothing else.
"""

import gc
import json
import os
import sys
import time

from process_memory import heap_in_use, rss_bytes

WARM_UP = 200
# A case slower than a millisecond a call (a refusal that first reads a long series, say) runs as
# many calls as fit in this many seconds, and never fewer than LEAST_ITERATIONS.
CASE_SECONDS = 1.0
LEAST_ITERATIONS = 10


def snapshot():
    gc.collect()
    return {"blocks": sys.getallocatedblocks(), "rss": rss_bytes(), "heap": heap_in_use()}


def affordable_repeats(call, most, seconds=CASE_SECONDS, least=LEAST_ITERATIONS):
    """How many times call() can run within seconds, between least and most; timed on the best of
    three calls, so that a first call's one-off costs or a moment of a busy machine do not cut the
    count of a quick case."""
    fastest = float("inf")
    for _ in range(3):
        started = time.perf_counter()
        call()
        fastest = min(fastest, time.perf_counter() - started)
    return max(least, min(most, int(seconds / max(fastest, 1e-9))))


def loop(iterations, case_ids):
    import call_table
    from swapped import replaced_numpy

    cases = call_table.all_cases()
    for case_id in case_ids:
        case = call_table.case_by_id(case_id, cases)
        function, args, kwargs = case.function, case.args, case.kwargs
        expected = case.raises or ()
        with replaced_numpy(case.numpy_patch):
            call_table.check_outcome(case, call_table.run_case(case))

            def call(times=1):
                for _ in range(times):
                    try:
                        function(*args, **kwargs)
                    except expected:
                        pass

            count = affordable_repeats(call, iterations)
            call(min(WARM_UP, max(1, count // 10)))
            before = snapshot()
            call(count)
            after = snapshot()
        report = {"case": case_id, "iterations": count}
        for key in before:
            report[key] = None if before[key] is None else after[key] - before[key]
        print(json.dumps(report), flush=True)


def _orphan_empty_lists():
    """Empty lists that no Python container refers to: held only from C, as the binding's
    default values are."""
    referenced = set()
    objects = gc.get_objects()
    for obj in objects:
        referenced.update(id(r) for r in gc.get_referents(obj))
    return [obj for obj in objects if type(obj) is list and not obj and id(obj) not in referenced]


def defaults(iterations):
    """Finds the default [] lists of ssa_decompose/mssa_decompose (the empty lists held from C
    that appear when the module is imported) and reports their reference counts before and after
    calls that take the default path."""
    import numpy as np  # noqa: F401 - imported first so that its own C-held lists are not counted

    gc.collect()
    before_import = _orphan_empty_lists()
    known = {id(obj) for obj in before_import}
    import call_table  # imports the module

    new = [obj for obj in _orphan_empty_lists() if id(obj) not in known]
    del before_import
    # The first count is taken with `new` and the argument of getrefcount holding it too.
    counts_before = [sys.getrefcount(obj) for obj in new]
    for name in ("ssa_decompose", "mssa_decompose"):
        case = call_table.FUNCTIONS[name].valid(0)[0]
        function, y = case.function, case.args[0]
        for _ in range(iterations):
            function(y, 16, 4)
            function(y, 16, 4, speed_mode="fast")
            try:
                function(y, 1, 4)
            except ValueError:
                pass
    counts_after = [sys.getrefcount(obj) for obj in new]
    untouched = all(not obj for obj in new)
    print(
        json.dumps({"lists": len(new), "before": counts_before, "after": counts_after, "empty": untouched}), flush=True
    )


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    mode, count = sys.argv[1], int(sys.argv[2])
    if mode == "loop":
        loop(count, sys.argv[3:])
    elif mode == "defaults":
        defaults(count)
    else:
        raise SystemExit(f"unknown mode {mode}")
