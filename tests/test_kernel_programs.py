"""Builds the C++ kernel checks against the kernel library alone and runs them with CTest: fast
paths against the plain paths beside them, memory plans, exact summation."""

import os

from kernel_build import BUILD, SANITIZED, build_kernel_checks, run_checked, tool, tools_environment


def test_kernel_checks_pass():
    build_kernel_checks()
    checks_env = tools_environment()
    if SANITIZED:
        # The programs are all our own code, so their exit-time leak check stays on (the Python
        # processes of the run check for leaks while alive instead), and they need the runtime
        # they were linked with rather than a preloaded one.
        checks_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":leak_check_at_exit=1"
    run_checked([tool("ctest"), "--test-dir", str(BUILD), "--output-on-failure"], env=checks_env)
