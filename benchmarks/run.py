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
    missed = 0
    for name in names:
        module = importlib.import_module(name)
        for case in module.cases():
            if isinstance(case, MemoryCase):
                peak = run_memory_case(case)
                print(format_memory(case, peak), flush=True)
                missed += peak > case.goal_gib
                continue
            ours, rows = run_case(case)
            print(format_rows(case, ours, rows), flush=True)
            missed += sum(1 for row in rows if not row[-1])
    print(f"\n{missed} goal(s) missed")


if __name__ == "__main__":
    main(sys.argv[1:])
