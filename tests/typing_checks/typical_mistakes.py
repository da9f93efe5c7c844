"""Typical mistakes: mypy must report each marked line once, with the text after `# error:`, and
nothing else."""

from __future__ import annotations

import numpy as np
from numpy.typing import NDArray

import _ostrel_native as native

y = np.sin(np.arange(240.0))
hann = np.hanning(48)

native.ssa_decompose(y, "24", 4)  # error: Argument 2 to "ssa_decompose" has incompatible type "str"
native.gabor_stft_rfft(y, 48, 6, 64, "hann")  # error: Argument 5 to "gabor_stft_rfft" has incompatible type "str"
native.std_decompose(y, periods=12)  # error: Unexpected keyword argument "periods"
native.ma_baseline_decompose(y)  # error: Missing positional argument "trend_window"
native.vmd_decompose(y, 2000.0, 0.0, 3, 0, 1)  # error: Missing positional argument "tol"
native.ssa_decompose(y, 24, 4, speed_mode="Fast")  # error: Argument "speed_mode" to "ssa_decompose"
native.ssa_decompose(y, 24, 4)["trnd"]  # error: TypedDict "SsaResult" has no key "trnd"
spectrum: NDArray[np.float64] = native.gabor_stft_rfft(y, 48, 6, 64, hann)  # error: Incompatible types in assignment
count: str = native.ssa_decompose(y, 24, 4)["meta"]["components"]  # error: Incompatible types in assignment
