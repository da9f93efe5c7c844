"""Temporarily replaced module attributes, shared by the leak, thread and fuzz tests: the module
looks up numpy.linalg.svd and numpy.fft.fft/ifft on every call, so replacing the attribute
reaches it."""

import contextlib
import importlib

import numpy.fft
import numpy.linalg

# The genuine routines, kept before any test replaces them.
_REAL = {"linalg.svd": numpy.linalg.svd, "fft.fft": numpy.fft.fft, "fft.ifft": numpy.fft.ifft}


def real_numpy(attribute):
    """The original NumPy function behind "linalg.svd", "fft.fft" or "fft.ifft"."""
    return _REAL[attribute]


@contextlib.contextmanager
def swapped_attributes(replacements):
    """Sets each (module name, attribute, value) for the duration, restoring in reverse order."""
    saved = []
    try:
        for module_name, attribute, value in replacements:
            module = importlib.import_module(module_name)
            saved.append((module, attribute, getattr(module, attribute)))
            setattr(module, attribute, value)
        yield
    finally:
        for module, attribute, original in reversed(saved):
            setattr(module, attribute, original)


def replaced_numpy(replacements):
    """Sets numpy.linalg.svd / numpy.fft.fft / numpy.fft.ifft (keys "linalg.svd", ...) for the
    duration of a with block."""
    return swapped_attributes(
        ("numpy." + key.rsplit(".", 1)[0], key.rsplit(".", 1)[1], value) for key, value in (replacements or {}).items()
    )
