"""Whole results compared bit for bit: the thread, alignment and interpreter-lock tests all ask
whether one call gave exactly what another gave."""

import struct

import numpy as np


def differences(got, want, path="result"):
    """Paths where two results differ: types, key order, shapes, dtypes and every bit of every
    value (so a NaN equals the same NaN, and -0.0 differs from 0.0)."""
    if type(got) is not type(want):
        return [f"{path}: {type(got).__name__} != {type(want).__name__}"]
    if isinstance(want, dict):
        if list(got) != list(want):
            return [f"{path}: keys {list(got)} != {list(want)}"]
        return [d for key in want for d in differences(got[key], want[key], f"{path}[{key!r}]")]
    if isinstance(want, list):
        if len(got) != len(want):
            return [f"{path}: length {len(got)} != {len(want)}"]
        return [d for i, (g, w) in enumerate(zip(got, want)) for d in differences(g, w, f"{path}[{i}]")]
    if isinstance(want, np.ndarray):
        same = got.dtype == want.dtype and got.shape == want.shape and got.tobytes() == want.tobytes()
        return [] if same else [f"{path}: arrays differ"]
    if isinstance(want, float):
        return [] if struct.pack("<d", got) == struct.pack("<d", want) else [f"{path}: {got!r} != {want!r}"]
    return [] if got == want else [f"{path}: {got!r} != {want!r}"]
