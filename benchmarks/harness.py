"""Side-by-side timing: each case runs our kernel and its peers in one process, alternating,
and reports the median times and the ratio ours / peer against the case's goal."""

from __future__ import annotations

import statistics
import time
from dataclasses import dataclass, field
from typing import Callable


@dataclass
class Case:
    name: str
    ours: Callable[[], object]
    # peer label -> (callable, goal for the ratio ours/peer, or None when only reported)
    peers: dict[str, tuple[Callable[[], object], float | None]] = field(default_factory=dict)
    repeats: int = 5
    note: str = ""


def median_seconds(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def run_case(case: Case):
    """Returns rows (peer, ours_s, peer_s, ratio, goal, met) after a warm-up of every callable."""
    case.ours()
    for call, _ in case.peers.values():
        call()
    ours = median_seconds(case.ours, case.repeats)
    rows = []
    for label, (call, goal) in case.peers.items():
        theirs = median_seconds(call, case.repeats)
        ratio = ours / theirs
        rows.append((label, ours, theirs, ratio, goal, goal is None or ratio <= goal))
    return ours, rows


def format_rows(case: Case, ours, rows):
    lines = [f"{case.name}: ours {ours * 1e3:.2f} ms" + (f"  ({case.note})" if case.note else "")]
    for label, _, theirs, ratio, goal, met in rows:
        verdict = "" if goal is None else (f"goal <= {goal:g}: " + ("met" if met else "MISSED"))
        lines.append(f"    vs {label:42s} {theirs * 1e3:10.2f} ms   ratio {ratio:6.3f}   {verdict}")
    return "\n".join(lines)
