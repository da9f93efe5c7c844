"""Child-process side of the leak tests: runs cases of call_table in a loop and reports, per case,
how the process's memory moved. Run as `python leak_probe.py loop ITERATIONS CASE_ID...` or
`python leak_probe.py defaults ITERATIONS`; prints one JSON object per line.

A child has a heap of its own, untouched by whatever the test session allocated before, so the
figures show what the module's calls keep and nothing else.
"""

import ctypes
import gc
import json
import os
import sys

WARM_UP = 200


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _heap_reader():
    """Bytes the C allocator has handed out and not had back (glibc's mallinfo2, all arenas).
    Unlike RSS it does not move when freed memory stays cached in the process."""
    try:
        libc = ctypes.CDLL(None)
        mallinfo2 = libc.mallinfo2
    except (OSError, AttributeError):
        return lambda: None
    mallinfo2.restype = _MallInfo2
    mallinfo2.argtypes = []

    def read():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    return read


heap_in_use = _heap_reader()
PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def snapshot():
    gc.collect()
    return {"blocks": sys.getallocatedblocks(), "rss": rss_bytes(), "heap": heap_in_use()}


def loop(iterations, case_ids):
    import call_table

    for case_id in case_ids:
        case = call_table.case_by_id(case_id)
        function, args, kwargs = case.function, case.args, case.kwargs
        expected = case.raises or ()
        with call_table.replaced_numpy(case.numpy_patch):
            call_table.check_outcome(case, call_table.run_case(case))
            def call(times):
                for _ in range(times):
                    try:
                        function(*args, **kwargs)
                    except expected:
                        pass

            call(WARM_UP)
            before = snapshot()
            call(iterations)
            after = snapshot()
        report = {"case": case_id, "iterations": iterations}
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
        y = call_table.Y_SSA if name == "ssa_decompose" else call_table.Y2
        function = getattr(call_table.native, name)
        for _ in range(iterations):
            function(y, 16, 4)
            function(y, 16, 4, speed_mode="fast")
            try:
                function(y, 1, 4)
            except ValueError:
                pass
    counts_after = [sys.getrefcount(obj) for obj in new]
    untouched = all(not obj for obj in new)
    print(json.dumps({"lists": len(new), "before": counts_before, "after": counts_after, "empty": untouched}),
          flush=True)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    mode, count = sys.argv[1], int(sys.argv[2])
    if mode == "loop":
        loop(count, sys.argv[3:])
    elif mode == "defaults":
        defaults(count)
    else:
        raise SystemExit(f"unknown mode {mode}")
