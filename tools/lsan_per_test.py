"""pytest plugin for `make sanitize`: a LeakSanitizer check after every test, while Python is alive.

An exit-time leak check of a CPython process reports thousands of blocks that interpreter teardown
leaves behind on purpose, and suppressing those by library would also hide blocks our module
leaks (their stacks pass through the same interpreter frames). Checked while the interpreter
lives, everything it still uses is reachable and the report is empty unless something really
lost memory; checking after each test names the test that lost it. The sanitizer runtime is
preloaded, so its interface functions are visible through the process's global symbol table.
"""

import ctypes
import os

import pytest

_runtime = ctypes.CDLL(None)
_leak_check = getattr(_runtime, "__lsan_do_recoverable_leak_check", None)


def pytest_configure(config):
    if _leak_check is None:
        raise pytest.UsageError("lsan_per_test needs the AddressSanitizer runtime preloaded (LD_PRELOAD)")
    _leak_check.restype = ctypes.c_int


def pytest_report_header(config):
    import _ostrel_native

    return [f"sanitized module: {_ostrel_native.__file__}",
            f"ASAN_OPTIONS={os.environ.get('ASAN_OPTIONS', '')}"]


@pytest.hookimpl(wrapper=True)
def pytest_runtest_protocol(item, nextitem):
    result = yield
    # The sanitizer writes its report to file descriptor 2, which pytest's capture would swallow.
    capture = item.config.pluginmanager.getplugin("capturemanager")
    with capture.global_and_fixture_disabled():
        leaked = _leak_check()
    if leaked:
        # Every later check would repeat this report, so the run ends at the first test that leaks.
        pytest.exit(f"LeakSanitizer: memory leaked during {item.nodeid} (report above)", returncode=3)
    return result
