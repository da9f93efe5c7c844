"""The module's own FFT against numpy.fft in float64, for every length the Gabor functions may use.

The transform is not exposed to Python, so a small test-only program built beside the C++ kernel
checks (tests/native/probe_fft.cpp) transforms seeded inputs and hands back the float64 results,
before any narrowing to complex64. Every length from 1 to 1,100, the primes up to 10,000 and large
composites go forward, inverse and forward-then-inverse; each result must lie within
C * log2(n) * eps * sum|x| of numpy.fft's (and of the exact DFT for small n), the error bound of a
fast transform (sqrt(n) in place of log2(n) for powers of two beyond 4096, see below). The frame
synthesis of the inverse STFT, whose samples are float64 too, is held to the same bound against
numpy.fft.irfft.
"""

import subprocess

import numpy as np
import pytest

from kernel_build import NATIVE_PROGRAMS, build_kernel_checks, tools_environment

EPS = np.finfo(np.float64).eps
# The bound's constant. The worst ratio measured is about 0.55 (n = 3, every path) and 0.75 for
# the powers of two up to 4096.
C = 2.0
# The radix-2 arithmetic of the powers of two, kept bit for bit, advances each stage's twiddle by
# repeated multiplication, and the rounding errors of those products add up along a stage: beyond
# this length its error grows like sqrt(n) rather than log2(n) (measured: at most 0.28 sqrt(n) eps
# sum|x| up to 2^21), and the bound takes that form.
RADIX2_LOG_BOUND_UP_TO = 4096
FORWARD, INVERSE, ROUND_TRIP, SYNTHESIS = 0, 1, 2, 3


@pytest.fixture(scope="module")
def probe():
    build_kernel_checks("probe_fft")
    env = tools_environment()
    program = NATIVE_PROGRAMS / "probe_fft"

    def run(requests):
        """requests: (mode, n, input array); returns the results in order."""
        blob = b"".join(np.array([mode, n], np.int64).tobytes() + data.tobytes() for mode, n, data in requests)
        done = subprocess.run([str(program)], input=blob, capture_output=True, env=env)
        assert done.returncode == 0, done.stderr.decode()
        out = memoryview(done.stdout)
        results, at = [], 0
        for mode, n, _ in requests:
            dtype, count = (np.float64, n) if mode == SYNTHESIS else (np.complex128, n)
            size = np.dtype(dtype).itemsize * count
            results.append(np.frombuffer(out[at : at + size], dtype))
            at += size
        assert at == len(out)
        return results

    return run


def primes_up_to(limit):
    sieve = np.ones(limit + 1, bool)
    sieve[:2] = False
    for p in range(2, int(limit**0.5) + 1):
        if sieve[p]:
            sieve[p * p :: p] = False
    return np.nonzero(sieve)[0].tolist()


def seeded(n):
    rng = np.random.default_rng(n)
    return rng.standard_normal(n) + 1j * rng.standard_normal(n)


def bound(n, x):
    growth = np.sqrt(n) if is_power_of_two(n) and n > RADIX2_LOG_BOUND_UP_TO else max(1.0, np.log2(n))
    return C * growth * EPS * np.abs(x).sum()


def exact_dft(x, sign):
    """The DFT summed in extended precision, angles reduced exactly (j k mod n)."""
    n = len(x)
    jk = np.outer(np.arange(n), np.arange(n)) % n
    angle = sign * 2 * np.pi * jk.astype(np.longdouble) / n
    xl = x.astype(np.clongdouble)
    return ((np.cos(angle) + 1j * np.sin(angle)) @ xl).astype(np.complex128)


def is_power_of_two(n):
    return n & (n - 1) == 0


TABLE = {
    "every length 1-1100": list(range(1, 1101)),
    "primes up to 10^4": [p for p in primes_up_to(10_000) if p > 1100],
    "large composites": [3 * 2**18, 1000**2, 2 * 3 * 5 * 7 * 11 * 13 * 17, 67**3, 2**20],
}


@pytest.mark.parametrize("lengths", TABLE.values(), ids=TABLE.keys())
def test_complex_fft_agrees_with_numpy_and_round_trips(probe, lengths):
    requests = [(mode, n, seeded(n)) for n in lengths for mode in (FORWARD, INVERSE, ROUND_TRIP)]
    results = iter(probe(requests))
    failures = []
    for n in lengths:
        x = seeded(n)
        forward, inverse, round_trip = next(results), next(results), next(results)
        limit = bound(n, x)
        errors = {
            "round trip": np.abs(round_trip - x).max() / (2 * limit),
            "forward": np.abs(forward - np.fft.fft(x)).max() / limit,
            "inverse": np.abs(inverse - np.fft.ifft(x)).max() / (limit / n),
        }
        if n <= 64:
            errors["forward, exact"] = np.abs(forward - exact_dft(x, -1)).max() / limit
            errors["inverse, exact"] = np.abs(inverse - exact_dft(x, 1) / n).max() / (limit / n)
        failures += [(n, what, ratio) for what, ratio in errors.items() if not ratio <= 1.0]
    assert not failures, failures[:20]


SYNTHESIS_LENGTHS = [*range(1, 200), 250, 365, 500, 512, 1000, 1440, 1801, 3602, 4096, 30030, 100_003]


def test_frame_synthesis_agrees_with_numpy_irfft(probe):
    spectra = {}
    for n in SYNTHESIS_LENGTHS:
        rng = np.random.default_rng(n + 7)
        bins = n // 2 + 1
        spectra[n] = (rng.standard_normal(bins) + 1j * rng.standard_normal(bins)).astype(np.complex64)
    results = probe([(SYNTHESIS, n, spectra[n]) for n in SYNTHESIS_LENGTHS])
    failures = []
    for n, samples in zip(SYNTHESIS_LENGTHS, results):
        z = spectra[n].astype(np.complex128)
        want = np.fft.irfft(z, n)
        # The completed spectrum has each bin but the self-paired ones twice.
        limit = bound(n, np.concatenate([z, z[1 : (n + 1) // 2]])) / n
        ratio = np.abs(samples - want).max() / limit
        if not ratio <= 1.0:
            failures.append((n, ratio))
    assert not failures, failures
