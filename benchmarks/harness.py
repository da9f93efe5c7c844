"""Side-by-side timing: each case runs our kernel and its peers in one process, alternating,
and reports the median times and the ratio ours / peer against the case's goal."""

from __future__ import annotations

import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from typing import Callable


@dataclass
class Case:
    name: str
    ours: Callable[[], object]
    # peer label -> (callable, goal for the ratio ours/peer, or None when only reported), with an
    # optional third item: a baseline callable whose median is taken off the peer's
    peers: dict[str, tuple] = field(default_factory=dict)
    repeats: int = 5
    note: str = ""
    # When set, its median is taken off ours: the cost of one part of a call (the period search
    # is the call minus the same call with the period given).
    baseline: Callable[[], object] | None = None
    # A warm-up call of every callable before the timed ones; off for calls of many seconds,
    # whose first run is not measurably slower.
    warm_up: bool = True


@dataclass
class MemoryCase:
    """A call run alone in a fresh interpreter, whose peak resident memory is compared with a goal
    in GiB (everything the process holds: the interpreter, NumPy, the input and the call)."""

    name: str
    script: str
    goal_gib: float


def run_memory_case(case: MemoryCase):
    """Returns the peak resident memory of the child in GiB. It is read from VmHWM, the high-water
    mark of the child's own address space: getrusage's maxrss carries over exec, so a child forked
    from a large benchmark process would report the parent's size."""
    probe = case.script + (
        "print(next(line.split()[1] for line in open('/proc/self/status') if line.startswith('VmHWM:')))\n"
    )
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    if done.returncode != 0:
        last = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else f"exit status {done.returncode}"
        # A size the call plans and refuses is reported as such, like a timed case whose call refuses.
        raise (MemoryError if last.startswith("MemoryError") else RuntimeError)(last)
    return int(done.stdout.split()[-1]) / 2**20


def format_memory(case: MemoryCase, peak_gib):
    verdict = "met" if peak_gib <= case.goal_gib else "MISSED"
    return f"{case.name}: {peak_gib:.3f} GiB   goal <= {case.goal_gib:g} GiB: {verdict}"


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def run_case(case: Case):
    """Returns (ours_s, rows, refusal): rows (peer, ours_s, peer_s, ratio, goal, met) after a
    warm-up of every callable, unless the case turns it off. Ours and the peers take turns within
    each repeat, so that a slow spell of a shared machine falls on all of them alike; each side's
    median is taken, less its baseline's median if any. When ours raises MemoryError (a size it
    plans and refuses), the peers are still timed, ours_s and the ratios are None and refusal is
    the error."""
    refusal = None

    def ours():
        nonlocal refusal
        if refusal is None:
            try:
                case.ours()
            except MemoryError as error:
                refusal = error

    peers = [(label, entry[0], entry[1], entry[2] if len(entry) > 2 else None) for label, entry in case.peers.items()]
    calls = [ours, case.baseline] + [c for _, call, _, baseline in peers for c in (call, baseline)]
    if case.warm_up:
        for call in calls:
            if call is not None:
                call()
    times = [[] for _ in calls]
    for _ in range(case.repeats):
        for index, call in enumerate(calls):
            if call is not None:
                times[index].append(seconds(call))

    def median(index):
        return statistics.median(times[index]) if times[index] else 0.0

    ours_s = None if refusal else median(0) - median(1)
    rows = []
    for index, (label, _, goal, _) in enumerate(peers):
        theirs = median(2 + 2 * index) - median(3 + 2 * index)
        ratio = None if refusal else ours_s / theirs
        rows.append((label, ours_s, theirs, ratio, goal, goal is None or (ratio is not None and ratio <= goal)))
    return ours_s, rows, refusal


def format_rows(case: Case, ours, rows, refusal=None):
    head = f"ours raised MemoryError ({refusal})" if refusal else f"ours {ours * 1e3:.2f} ms"
    lines = [f"{case.name}: {head}" + (f"  ({case.note})" if case.note else "")]
    for label, _, theirs, ratio, goal, met in rows:
        verdict = "" if goal is None else (f"goal <= {goal:g}: " + ("met" if met else "MISSED"))
        shown = "     -" if ratio is None else f"{ratio:6.3f}"
        lines.append(f"    vs {label:42s} {theirs * 1e3:10.2f} ms   ratio {shown}   {verdict}")
    return "\n".join(lines)
