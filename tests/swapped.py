"""Temporarily replaced module attributes, shared by the leak, thread and fuzz tests: the module
looks up numpy.linalg.svd and numpy.fft.fft/ifft on every call, so replacing the attribute
reaches it."""

import contextlib
import importlib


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
