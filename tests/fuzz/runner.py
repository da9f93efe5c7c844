"""Child side of the fuzzing: runs the hypothesis loop for one function in this process.

    python -m fuzz.runner FUNCTION --log LOG --summary SUMMARY (--examples N | --seconds S)

(with tests/ on the import path).
Every case is written to LOG (flushed) before the call and its outcome after it, so that when
this process dies from a signal or stops making progress the supervising parent can name the case
that did it. Each call runs under an interval timer whose handler raises CallTimeout: the module
is expected to notice the pending signal and stop. A breach of the call contract (a wrong result,
an exception of an unexpected type, a written input) fails the hypothesis test, which then shrinks
it; the report goes to stderr and the exit status is 1. SUMMARY receives the counts as JSON.
"""

import argparse
import faulthandler
import json
import os
import random
import resource
import signal
import sys
import time
import traceback
import warnings
from collections import Counter

# The module and NumPy warn about some conversions (complex to real, deprecated __array__
# signatures); warnings are not what this run looks for.
warnings.simplefilter("ignore")

import numpy as np  # noqa: E402
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import seed as hypothesis_seed  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import _ostrel_native as native  # noqa: E402

from . import contract  # noqa: E402
from .strategies import CALLS, Case  # noqa: E402

# An allocation beyond this is refused by the address-space limit instead of pushing the shared
# machine into swap; growth of the resident set beyond RSS_FINDING is reported.
ADDRESS_SPACE_LIMIT = 8 << 30
RSS_FINDING = 4 << 30
SOAK_ROUND = 50


class CallTimeout(Exception):
    """Raised by the interval timer's handler: the call ran past its time limit."""


def _harness_crash(_value):
    faulthandler._sigsegv()


def _harness_hang(_value):
    # The timer's signal stays blocked, so nothing can stop this sleep: a hang by construction.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    time.sleep(3600)


def _harness_writes(value):
    value[...] = 1.0


def _harness_swallows(_value):
    try:
        time.sleep(3600)
    except CallTimeout:
        raise ValueError("not the timer's exception") from None


# Stand-in targets that let the supervisor's own crash and hang reports be tested.
HARNESS = {
    "_harness_crash": _harness_crash,
    "_harness_hang": _harness_hang,
    "_harness_writes": _harness_writes,
    "_harness_swallows": _harness_swallows,
}


def _strategy(function):
    if function in HARNESS:
        return st.builds(lambda v: Case(function, [np.full(3, float(v))], {}), st.integers(0, 5))
    return CALLS[function]


def _max_rss():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


class Fuzzer:
    def __init__(self, function, log, call_seconds):
        self.function = function
        self.target = HARNESS.get(function) or getattr(native, function.split("+")[0])
        self.log = log
        self.call_seconds = call_seconds
        self.outcomes = Counter()
        self.findings = []
        self.cases = 0
        self.alarm_fired = False
        self.slowest_stop = 0.0  # the longest a stopped call ran on after its timer fired
        signal.signal(signal.SIGALRM, self._on_alarm)

    def _on_alarm(self, signum, frame):
        self.alarm_fired = True
        raise CallTimeout(f"no result within {self.call_seconds} s")

    def _write(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def run_case(self, case):
        self.cases += 1
        inputs = contract.input_arrays(case)
        before = contract.snapshot(inputs)
        args, kwargs = case.materialize()
        # Taken before the call, which might change what it shows; one line in the log.
        description = repr(case).replace("\n", " ")
        self._write(f"case {self.cases}: {description}")
        rss_before = _max_rss()
        self.alarm_fired = False
        result, error = None, None
        allowed = contract.SERVICE_ERRORS if case.services else contract.ALLOWED_ERRORS
        try:
            with contract.patched(case.services):
                try:
                    started = time.monotonic()
                    signal.setitimer(signal.ITIMER_REAL, self.call_seconds)
                    result = self.target(*args, **kwargs)
                finally:
                    signal.setitimer(signal.ITIMER_REAL, 0)
        except CallTimeout:
            outcome = "alarm"
            self.slowest_stop = max(self.slowest_stop, time.monotonic() - started - self.call_seconds)
        except allowed as exc:
            outcome, error = type(exc).__name__, exc
        except BaseException as exc:  # an error the call may not raise: a breach, shrunk by hypothesis
            exc.add_note(f"unexpected {type(exc).__name__} from the call in case: {description}")
            self._write(f"done {self.cases}: unexpected {type(exc).__name__} {str(exc)[:160]!r}")
            raise
        else:
            outcome = "returned"
        self.outcomes[outcome] += 1
        detail = f" {str(error)[:160]!r}" if error is not None else ""
        self._write(f"done {self.cases}: {outcome}{detail}")
        rss_after = _max_rss()
        if rss_before <= RSS_FINDING < rss_after:
            self.findings.append(
                {
                    "kind": "resident set grew beyond 4 GiB",
                    "case": description,
                    "max_rss_gib": round(rss_after / 2**30, 2),
                }
            )
        try:
            if self.alarm_fired and outcome != "alarm":
                raise contract.ContractBreach(f"the timer's exception was replaced by {error!r}")
            contract.check_untouched(inputs, before)
            if outcome == "returned" and self.function not in HARNESS:
                contract.check_result(case, result, inputs)
        except contract.ContractBreach as breach:
            breach.add_note(f"in case: {description}")
            raise

    def hypothesis_test(self, **options):
        @settings(database=None, deadline=None, suppress_health_check=list(HealthCheck), **options)
        @given(case=_strategy(self.function))
        def fuzz(case):
            self.run_case(case)

        return fuzz


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("function")
    parser.add_argument("--log", required=True)
    parser.add_argument("--summary", required=True)
    parser.add_argument("--examples", type=int, help="fixed, derandomized budget")
    parser.add_argument("--seconds", type=float, help="soak: random seeds until this much time has passed")
    parser.add_argument("--call-seconds", type=float, default=1.0)
    options = parser.parse_args(argv)

    # A sanitized interpreter reserves terabytes of shadow address space and caps its own blocks
    # instead, so the limit would only break the sanitizer.
    if not os.environ.get("OSTREL_SANITIZED"):
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))
    faulthandler.enable()
    started = time.monotonic()
    seeds, failure = [], None
    with open(options.log, "w", encoding="utf-8", errors="backslashreplace") as log:
        fuzzer = Fuzzer(options.function, log, options.call_seconds)
        fuzzer._write(f"ready: {options.function}")
        try:
            if options.seconds is None:
                fuzzer.hypothesis_test(max_examples=options.examples, derandomize=True, print_blob=False)()
            else:
                limit = options.examples
                while time.monotonic() - started < options.seconds and (limit is None or fuzzer.cases < limit):
                    round_seed = random.getrandbits(64)
                    seeds.append(round_seed)
                    test = fuzzer.hypothesis_test(max_examples=SOAK_ROUND, print_blob=True)
                    hypothesis_seed(round_seed)(test)()
        except Exception:  # the hypothesis report of a breach, with its falsifying example
            failure = traceback.format_exc()
            if seeds:
                failure += f"\n(hypothesis seed of the failing round: {seeds[-1]})\n"
            sys.stderr.write(failure)
        fuzzer._write("finished")
    summary = {
        "function": options.function,
        "cases": fuzzer.cases,
        "outcomes": dict(fuzzer.outcomes),
        "findings": fuzzer.findings,
        "slowest_stop": round(fuzzer.slowest_stop, 3),
        "failure": failure,
        "seeds": len(seeds),
        "seconds": round(time.monotonic() - started, 1),
        "numpy": np.__version__,
    }
    with open(options.summary, "w", encoding="utf-8") as out:
        json.dump(summary, out)
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main())
