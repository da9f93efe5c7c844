"""Runs every benchmark module (benchmarks/bench_*.py, each exposing cases()) and prints the
ratios ours / peer. `make bench` runs it; pass module names to run only those."""

from __future__ import annotations

import importlib
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from harness import MemoryCase, format_memory, format_rows, run_case, run_memory_case  # noqa: E402


def main(selected):
    names = sorted(p.stem for p in HERE.glob("bench_*.py"))
    if selected:
        names = [n for n in names if any(s in n for s in selected)]
    missed = refused = 0
    for name in names:
        module = importlib.import_module(name)
        for case in module.cases():
            if isinstance(case, MemoryCase):
                try:
                    peak = run_memory_case(case)
                except MemoryError as error:
                    print(f"{case.name}: ours raised MemoryError ({error}), goal not measured", flush=True)
                    refused += 1
                    missed += 1
                    continue
                print(format_memory(case, peak), flush=True)
                missed += peak > case.goal_gib
                continue
            ours, rows, refusal = run_case(case)
            print(format_rows(case, ours, rows, refusal), flush=True)
            refused += refusal is not None
            missed += sum(1 for row in rows if not row[-1])
    # A refused call misses every goal of its case, and is counted apart as well.
    print(f"\n{missed} goal(s) missed" + (f", {refused} case(s) where ours raised MemoryError" if refused else ""))


if __name__ == "__main__":
    main(sys.argv[1:])
