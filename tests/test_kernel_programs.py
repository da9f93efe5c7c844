"""Runs the C++ kernel checks with CTest in the build tree of the module under test (kernel_build.py),
where they link the kernel library alone: fast paths against the plain paths beside them, memory
plans, exact summation. One test per check program, so that the test processes share them out and a
failure names its program."""

import os

import pytest

from kernel_build import BUILD, ROOT, SANITIZED, build_kernel_checks, run_checked, tool, tools_environment

# tests/native/CMakeLists.txt registers one CTest test per test_*.cpp, named after the file.
CHECKS = sorted(source.stem for source in (ROOT / "tests" / "native").glob("test_*.cpp"))


@pytest.mark.parametrize("check", CHECKS)
def test_kernel_checks_pass(check):
    build_kernel_checks(check)
    checks_env = tools_environment()
    if SANITIZED:
        # The programs are all our own code, so their exit-time leak check stays on (the Python
        # processes of the run check for leaks while alive instead), and they need the runtime
        # they were linked with rather than a preloaded one.
        checks_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":leak_check_at_exit=1"
    only_this = ["--tests-regex", f"^{check}$", "--no-tests=error"]
    run_checked([tool("ctest"), "--test-dir", str(BUILD), *only_this, "--output-on-failure"], env=checks_env)
