"""No leaks and no reference-count faults: memory stays flat over thousands of calls on every path
(valid input, TypeError, ValueError, RuntimeError, MemoryError, Python errors from NumPy), the
arguments and the shared default lists keep their reference counts, and results die when the
caller drops them."""

import gc
import json
import os
import subprocess
import sys
import weakref
from pathlib import Path

import numpy as np
import pytest

import call_table
from call_table import all_cases, valid_cases
from leak_probe import affordable_repeats
from swapped import replaced_numpy

PROBE = Path(__file__).with_name("leak_probe.py")
SANITIZED = bool(os.environ.get("OSTREL_SANITIZED"))
ITERATIONS = 2000

# Bounds on what one case's loop may leave behind (after a warm-up of its own):
# - Python blocks: the interpreter's and NumPy's caches (type attribute cache, free lists, the
#   pools behind the TypeError text's array reprs) move by up to ~150 on a quiet run; a leak of
#   one object per call would add ITERATIONS.
# - heap (bytes the C allocator has handed out, mallinfo2): nothing kernel-sized may stay; a leak
#   of even 33 bytes per call would exceed it over ITERATIONS calls.
# - RSS: pages the allocator keeps after freeing and obmalloc arenas make it coarser, so only a
#   leak of whole buffers shows; a leaked copy of the smallest series (384 bytes) per call adds
#   0.75 MiB, of the usual 512-sample series 8 MiB.
# A case slower than a millisecond a call (a refusal that first reads a long series) runs fewer
# calls (leak_probe.affordable_repeats), so that only a leak of a buffer shows there.
MAX_BLOCKS = 500
MAX_HEAP = 64 * 1024
MAX_RSS = 2 * 1024 * 1024


def _category(case):
    if case.numpy_patch:
        return "numpy-service"
    return {None: "valid", TypeError: "type", ValueError: "value", RuntimeError: "object", MemoryError: "memory"}[
        case.raises
    ]


CATEGORIES = ["valid", "type", "value", "object", "memory", "numpy-service"]


def _run_probe(*args):
    run = subprocess.run([sys.executable, str(PROBE), *map(str, args)], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return [json.loads(line) for line in run.stdout.splitlines()]


@pytest.mark.parametrize("category", CATEGORIES)
def test_memory_stays_flat_over_many_calls(category):
    described = {case.id: case.description for case in all_cases() if _category(case) == category}
    reports = _run_probe("loop", ITERATIONS, *described)
    assert [r["case"] for r in reports] == list(described)
    for r in reports:
        r["case"] = described[r["case"]]  # in words, for the figures and any failure below
    print(f"\n{category}: change over up to {ITERATIONS} calls after warm-up")
    for r in reports:
        heap = "n/a" if r["heap"] is None else f"{r['heap']:+d} B"
        print(
            f"  {r['case']:<100} calls {r['iterations']:5d}  blocks {r['blocks']:+5d}  heap {heap:>9}  "
            f"rss {r['rss'] / 1024:+8.0f} KiB"
        )
    too_many_blocks = {r["case"]: r["blocks"] for r in reports if r["blocks"] > MAX_BLOCKS}
    assert not too_many_blocks
    if SANITIZED:
        return  # the sanitizer's allocator (quarantine, shadow memory) owns the heap and the pages
    heap_grew = {r["case"]: r["heap"] for r in reports if r["heap"] is not None and r["heap"] > MAX_HEAP}
    rss_grew = {r["case"]: r["rss"] for r in reports if r["rss"] > MAX_RSS}
    assert not heap_grew
    assert not rss_grew


def _is_immortal(obj):
    # CPython 3.12 gives immortal objects (None, True, small ints, interned literals) a fixed
    # count far above any real one.
    return sys.getrefcount(obj) >= 2**30


def _watched(case):
    """Every argument object whose count means something, with a label for messages."""
    candidates = [(f"arg{i}", a) for i, a in enumerate(case.args)]
    candidates += [(f"kwarg {k}", v) for k, v in case.kwargs.items()]
    candidates += [(f"replacement {k}", v) for k, v in (case.numpy_patch or {}).items()]
    candidates += [
        (f"{label} base", obj.base)
        for label, obj in list(candidates)
        if isinstance(obj, np.ndarray) and obj.base is not None
    ]
    return [(label, obj) for label, obj in candidates if not _is_immortal(obj)]


@pytest.mark.parametrize("case", all_cases(), ids=lambda case: case.description)
def test_argument_reference_counts_are_unchanged(case):
    watched = _watched(case)
    assert watched
    with replaced_numpy(case.numpy_patch):
        call_table.check_outcome(case, call_table.run_case(case))
        times = affordable_repeats(lambda: call_table.run_case(case), 300, seconds=1.0, least=3)
        before = [sys.getrefcount(obj) for _, obj in watched]
        for _ in range(times):
            outcome = call_table.run_case(case)
        del outcome
        after = [sys.getrefcount(obj) for _, obj in watched]
    changed = {label: (b, a) for (label, _), b, a in zip(watched, before, after) if a != b}
    assert not changed


def test_default_component_lists_are_only_read():
    (report,) = _run_probe("defaults", 300)
    print(f"\ndefault lists held from C: {report['lists']}, counts {report['before']} -> {report['after']}")
    # ssa_decompose and mssa_decompose each hold two ([] for trend and for season components).
    assert report["lists"] >= 4
    assert report["after"] == report["before"]
    assert report["empty"]


def _fresh_counts():
    """Reference counts that a fresh, singly held value shows when read the way _walk reads."""
    holder = {"array": np.zeros(2), "list": [float(len("ab")) + 0.5]}
    named = np.zeros(2)
    return {
        "dict value": sys.getrefcount(holder["array"]),
        "list item": sys.getrefcount(holder["list"][0]),
        "name": sys.getrefcount(named),
    }


def _walk(container, path, found):
    """Collects (path, refcount, object's weakref-or-None, kind) for every value in a result,
    reading each value straight from its container so that only the container holds it."""
    keys = container.keys() if isinstance(container, dict) else range(len(container))
    kind = "dict value" if isinstance(container, dict) else "list item"
    for key in keys:
        label = f"{path}[{key!r}]"
        count = sys.getrefcount(container[key])
        if _is_immortal(container[key]):
            continue
        ref = weakref.ref(container[key]) if isinstance(container[key], np.ndarray) else None
        found.append((label, count, ref, kind))
        if isinstance(container[key], np.ndarray):
            array = container[key]
            assert array.base is None and array.flags.owndata and array.flags.c_contiguous, label
            del array
        if isinstance(container[key], (dict, list)):
            _walk(container[key], label, found)


@pytest.mark.parametrize("case", valid_cases(), ids=lambda case: case.description)
def test_results_are_fresh_and_die_when_dropped(case):
    fresh = _fresh_counts()
    result = case.call()
    found = []
    if isinstance(result, dict):
        _walk(result, "result", found)
    else:
        assert result.base is None and result.flags.owndata and result.flags.c_contiguous
    found.append(
        ("result", sys.getrefcount(result), weakref.ref(result) if isinstance(result, np.ndarray) else None, "name")
    )
    wrong = {label: (count, fresh[kind]) for label, count, _, kind in found if count != fresh[kind]}
    assert not wrong
    refs = [ref for _, _, ref, _ in found if ref is not None]
    assert refs
    gc.disable()  # released by reference counting alone, not by a later collection
    try:
        del result
        alive = [label for label, _, ref, _ in found if ref is not None and ref() is not None]
    finally:
        gc.enable()
    assert not alive
