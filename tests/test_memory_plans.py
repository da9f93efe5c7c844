"""Each function's memory plan covers what a large call really holds.

Before it allocates, every call adds up the bytes it will hold at its peak and refuses with
MemoryError when the machine cannot give them. That check is only as good as the plan: a buffer
added to a kernel without its term in the plan lets a call start that the machine cannot finish.
Here each planned call of the call table (a function's large call grown until its plan is some
hundred megabytes) runs in a fresh child process, and the peak resident memory it adds must stay
within the plan. The plan is the one the call checks: a small test-only program built beside the
C++ checks (tests/native/probe_memory_plans.cpp) computes it with the kernel's own plan function,
for the sizes and options that the function's entry in the call table names, read off the call.
"""

import os
import subprocess

import pytest

import call_table
from child import run_python
from kernel_build import NATIVE_PROGRAMS, build_kernel_checks, tools_environment

# Beyond the plan: the interpreter's own allocations during the call and the rounding of large
# blocks to whole 2 MiB pages.
SLACK = 24 << 20

CHILD = """
import gc
import sys
import call_table

name, case_id = sys.argv[1:]
case = call_table.case_by_id(case_id, call_table.FUNCTIONS[name].planned())
gc.collect()  # the function's other planned calls, built beside this one, are gone

def status(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field + ":"))

# A small call first: code, NumPy's routines and the module's one-time set-up are in place
# before the measured call starts.
call_table.FUNCTIONS[case.name].valid(0)[0].call()
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")  # the peak (VmHWM) starts again from the present resident size
result = case.call()
print(status("VmHWM") - before)
print(call_table.plan_request(case, result))
"""


@pytest.fixture(scope="module")
def planned_bytes():
    build_kernel_checks("probe_memory_plans")
    env = tools_environment()

    def ask(request):
        """The probe's answer to one request: the planned bytes, then SSA's paths."""
        done = subprocess.run(
            [str(NATIVE_PROGRAMS / "probe_memory_plans")], input=request + "\n", capture_output=True, text=True, env=env
        )
        assert done.returncode == 0, done.stderr
        return [int(field) for field in done.stdout.split()]

    return ask


# By name and id: the child builds the call's inputs, which the parent need not hold.
PLANNED = [
    pytest.param(case.name, case.id, case.plan_paths, case.description, id=case.description)
    for case in call_table.planned_cases()
]


@pytest.mark.parametrize("name, case_id, plan_paths, description", PLANNED)
def test_peak_memory_of_a_large_call_stays_within_its_plan(
    planned_bytes, name, case_id, plan_paths, description, monkeypatch
):
    if "ASAN_OPTIONS" in os.environ:
        # Under the address sanitizer freed blocks wait in a quarantine, still resident, to catch a
        # later use; the peak would count every block the call has already given back.
        monkeypatch.setenv("ASAN_OPTIONS", os.environ["ASAN_OPTIONS"] + ":quarantine_size_mb=0")
    grown, request = run_python(CHILD, name, case_id, timeout=300).splitlines()
    plan, *paths = planned_bytes(request)
    assert plan_paths is None or tuple(paths) == plan_paths, f"{description}: {request} takes paths {paths}"
    grown = int(grown)
    assert grown <= plan + SLACK, (
        f"{description}: the call added {grown / 2**20:.1f} MiB, its plan is {plan / 2**20:.1f} MiB"
    )
