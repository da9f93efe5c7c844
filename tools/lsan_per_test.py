"""pytest plugin for `make sanitize`: a LeakSanitizer check after every test, while Python is alive.

An exit-time leak check of a CPython process reports thousands of blocks that interpreter teardown
leaves behind on purpose, and suppressing those by library would also hide blocks our module
leaks (their stacks pass through the same interpreter frames). Checked while the interpreter
lives, everything it still uses is reachable and the report is empty unless something really
lost memory; checking after each test names the test that lost it. The sanitizer runtime is
preloaded, so its interface functions are visible through the process's global symbol table.

One kind of live object needs help: CPython keeps the frames of running functions on its own
data stack, mapped memory the checker does not scan, so a frame object made for one of them (for
a traceback, say) looks lost while its function still runs, and so does an object only a running
function's local variable holds (the threads of pytest-xdist's test processes wait with such
locals). The frames of every thread, each with a snapshot of its locals, are held in a list for
the duration of the check.

And one block is lost on purpose, by the interpreter: importing the module again after it was
taken out of sys.modules gets the cached module back from the binding library's create slot, and
CPython then overwrites that module's state pointer (a one-byte marker) before allocating a new
one. Rather than a suppression pattern, which would also match any leak of our own import code
(its stacks pass through the same import routine), exactly that marker block is excluded, before
every test, through the sanitizer's interface.
"""

import ctypes
import os
import sys

import pytest

_runtime = ctypes.CDLL(None)
_leak_check = getattr(_runtime, "__lsan_do_recoverable_leak_check", None)
_ignore_block = getattr(_runtime, "__lsan_ignore_object", None)
_module_state = ctypes.pythonapi.PyModule_GetState
_module_state.argtypes = [ctypes.py_object]
_module_state.restype = ctypes.c_void_p


def pytest_configure(config):
    if _leak_check is None:
        raise pytest.UsageError("lsan_per_test needs the AddressSanitizer runtime preloaded (LD_PRELOAD)")
    _leak_check.restype = ctypes.c_int
    _ignore_block.argtypes = [ctypes.c_void_p]


def _ignore_module_state_marker():
    module = sys.modules.get("_ostrel_native")
    if module is not None:
        marker = _module_state(module)
        if marker:
            _ignore_block(marker)


def pytest_report_header(config):
    import _ostrel_native

    return [f"sanitized module: {_ostrel_native.__file__}", f"ASAN_OPTIONS={os.environ.get('ASAN_OPTIONS', '')}"]


def _running_frames():
    # Every thread's stack: a test may leave a thread running past its end.
    frames = []
    for frame in sys._current_frames().values():
        while frame is not None:
            frames.append((frame, frame.f_locals))
            frame = frame.f_back
    return frames


@pytest.hookimpl(wrapper=True)
def pytest_runtest_protocol(item, nextitem):
    _ignore_module_state_marker()
    result = yield
    # The sanitizer writes its report to file descriptor 2, which pytest's capture would swallow.
    capture = item.config.pluginmanager.getplugin("capturemanager")
    running = _running_frames()
    with capture.global_and_fixture_disabled():
        leaked = _leak_check()
    del running
    if leaked:
        # Every later check would repeat this report, so the run ends, failed, after the first test
        # that leaks (in every test process: the one that found it stops the others).
        item.session.shouldfail = f"LeakSanitizer: memory leaked during {item.nodeid} (report above)"
    return result
