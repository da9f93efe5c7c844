"""Ctrl-C ends every long call cleanly.

Each case starts a call that would run for minutes or hours, in a child process, and sends it
SIGINT a moment later. The call holds the interpreter lock throughout, so only the kernel's own
periodic signal check can end it: the child must see KeyboardInterrupt promptly, must have
released the call's buffers, and must be able to use the same function again.
"""

import os
import signal
import subprocess
import sys
import time

import pytest

SETUP = "import numpy as np, _ostrel_native as native\nrng = np.random.default_rng(0)\n"

# (name, setup lines, the long call, a small call of the same function afterwards)
LONG_CALLS = [
    (
        "stft, direct DFT of a prime-ish length",
        "x = rng.standard_normal(300_000)\nw = np.hanning(100_003)",
        "native.gabor_stft_rfft(x, 100_003, 100_003, 100_003, w)",
        "native.gabor_stft_rfft(x[:64], 16, 8, 16, np.hanning(16))",
    ),
    (
        "istft, direct DFT of a prime-ish length",
        "Z = np.ones((3, 50_002), np.complex64)\nw = np.hanning(100_003)",
        "native.gabor_istft_rfft(Z, 100_003, 50_000, 100_003, w, 200_000)",
        "native.gabor_istft_rfft(np.ones((3, 9), np.complex64), 16, 8, 16, np.hanning(16), 32)",
    ),
    (
        "std period search",
        "y = rng.standard_normal(300_000)",
        "native.std_decompose(y)",
        "native.std_decompose(y[:64])",
    ),
    (
        "ssa dominant frequencies",
        "y = rng.standard_normal(300_000)",
        "native.ssa_decompose(y, 4, 3, speed_mode='fast', primary_period=12)",
        "native.ssa_decompose(y[:64], 8, 3, primary_period=12)",
    ),
    (
        "ssa sum of a long list of repeated indices",
        "y = rng.standard_normal(200_000)",
        "native.ssa_decompose(y, 4, 2, speed_mode='fast', trend_components=[0] * 1_000_000)",
        "native.ssa_decompose(y[:64], 8, 2, trend_components=[0, 0])",
    ),
    (
        "mssa dominant frequencies",
        "y = rng.standard_normal((300_000, 2))",
        "native.mssa_decompose(y, 4, 2, speed_mode='fast')",
        "native.mssa_decompose(y[:64], 8, 2)",
    ),
    (
        "vmd iterations that never converge",
        "y = rng.standard_normal(4000)",
        "native.vmd_decompose(y, 2000.0, 0.0, 3, 0, 1, -1.0, max_iter=10_000_000)",
        "native.vmd_decompose(y[:64], 2000.0, 0.0, 2, 0, 1, 1e-7)",
    ),
    (
        "cluster assignment and resynthesis",
        "x = rng.standard_normal(200_000)\n"
        "c = rng.uniform(-2, 2, (2000, 3)).astype(np.float32)\n"
        "mu = np.zeros(3, np.float32); sd = np.ones(3, np.float32)",
        "native.gabor_cluster_decompose(x, c, mu, sd, 512, 16, 512, np.hanning(512), True)",
        "native.gabor_cluster_decompose(x[:256], c[:4], mu, sd, 32, 8, 32, np.hanning(32), True)",
    ),
]


def child_script(setup, call, small):
    return (
        SETUP
        + setup
        + "\n"
        + "def rss():\n"
        + "    return int(open('/proc/self/statm').read().split()[1]) * os.sysconf('SC_PAGE_SIZE')\n"
        + "before = rss()\n"
        + "print('ready', flush=True)\n"
        + "try:\n"
        + f"    {call}\n"
        + "    print('finished', flush=True)\n"
        + "except KeyboardInterrupt:\n"
        + "    print('interrupted', rss() - before, flush=True)\n"
        + f"{small}\n"
        + "print('usable', flush=True)\n"
    )


@pytest.mark.parametrize("name, setup, call, small", LONG_CALLS, ids=[c[0] for c in LONG_CALLS])
def test_sigint_ends_a_long_call_cleanly(name, setup, call, small):
    script = "import os\n" + child_script(setup, call, small)
    with subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True) as child:
        try:
            assert child.stdout.readline().strip() == "ready"
            time.sleep(1.0)  # well into the call: its set-up takes milliseconds
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=60)
        finally:
            child.kill()
    lines = out.split()
    assert child.returncode == 0, err
    assert lines[0] == "interrupted", out
    assert lines[-1] == "usable"
    if not os.environ.get("OSTREL_SANITIZED"):
        # Buffers of the interrupted call (hundreds of MiB for some cases) are gone.
        assert int(lines[1]) < 64 << 20
