"""vmd_decompose against the public vmdpy package, same parameters, same signal, in one run.

Both run the same classic iteration and stop at the same iteration (checked before timing). A
third case decomposes 2,000,000 samples, which vmdpy cannot (it keeps every iteration's spectra,
500 x 4,000,000 x 3 complex values), and reports our peak memory measured in a child process.
"""

from __future__ import annotations

import json
import subprocess
import sys

import numpy as np

import _ostrel_native as native
from harness import Case

ALPHA, TAU, DC, INIT, TOL = 2000.0, 0.0, 0, 1, 1e-7
MEMORY_LIMIT_MIB = 1024


def multi_tone(n, freqs, amps, noise, seed=1):
    t = np.arange(n, dtype=np.float64)
    y = sum(a * np.sin(2 * np.pi * f * t + 0.4 * i) for i, (f, a) in enumerate(zip(freqs, amps)))
    return y + noise * np.random.default_rng(seed).standard_normal(n)


def ratio_case(n, K, repeats):
    from vmdpy import VMD

    y = multi_tone(n, (0.005, 0.05, 0.12, 0.31)[:K], (1.0, 0.8, 0.5, 0.3)[:K], 0.2)
    ours_iterations = native.vmd_decompose(y, ALPHA, TAU, K, DC, INIT, TOL)["meta"]["iterations"]
    their_iterations = VMD(y, ALPHA, TAU, K, DC, INIT, TOL)[2].shape[0]
    if ours_iterations != their_iterations:
        raise AssertionError(f"N={n}: {ours_iterations} iterations against vmdpy's {their_iterations}")
    return Case(
        name=f"vmd N={n} K={K} alpha={ALPHA:g} tau={TAU:g} tol={TOL:g}",
        ours=lambda: native.vmd_decompose(y, ALPHA, TAU, K, DC, INIT, TOL),
        peers={"vmdpy 0.2 VMD": (lambda: VMD(y, ALPHA, TAU, K, DC, INIT, TOL), 0.2)},
        repeats=repeats,
        note=f"{ours_iterations} iterations each",
    )


# The peak is the child's VmHWM, the high-water mark of its own address space: ru_maxrss would
# also carry the parent's peak over the fork.
MEMORY_PROBE = """
import json, sys, time
import numpy as np
import _ostrel_native as native
sys.path.insert(0, {here!r})
from bench_vmd import multi_tone
y = multi_tone({n}, (0.001, 0.03, 0.2), (1.0, 0.6, 0.3), 0.1)
def high_water_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
before = high_water_kib()
start = time.perf_counter()
r = native.vmd_decompose(y, {alpha}, {tau}, 3, {dc}, {init}, {tol}, max_iter={max_iter})
seconds = time.perf_counter() - start
print(json.dumps({{"before": before, "peak": high_water_kib(),
                  "seconds": seconds, "iterations": r["meta"]["iterations"]}}))
"""


def memory_case(n=2_000_000, max_iter=60):
    from pathlib import Path

    code = MEMORY_PROBE.format(
        here=str(Path(__file__).resolve().parent),
        n=n,
        alpha=ALPHA,
        tau=TAU,
        dc=DC,
        init=INIT,
        tol=TOL,
        max_iter=max_iter,
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    probe = json.loads(done.stdout)
    peak_mib = probe["peak"] / 1024
    verdict = "met" if peak_mib <= MEMORY_LIMIT_MIB else "MISSED"
    note = (
        f"child process: peak RSS {peak_mib:.0f} MiB of which {probe['before'] / 1024:.0f} MiB before the call "
        f"(limit {MEMORY_LIMIT_MIB} MiB: {verdict}); {probe['iterations']} iterations in {probe['seconds']:.1f} s; "
        f"vmdpy would need {500 * 2 * n * 3 * 16 / 2**30:.0f} GiB for its iteration history"
    )
    y = multi_tone(n, (0.001, 0.03, 0.2), (1.0, 0.6, 0.3), 0.1)
    return Case(
        name=f"vmd N={n} K=3 max_iter={max_iter}, memory",
        ours=lambda: native.vmd_decompose(y, ALPHA, TAU, 3, DC, INIT, TOL, max_iter=max_iter),
        repeats=1,
        note=note,
    )


def cases():
    # The memory probe first, before the peers' large arrays have grown this process.
    memory = memory_case()
    return [ratio_case(4000, 4, repeats=7), ratio_case(40000, 4, repeats=2), memory]
