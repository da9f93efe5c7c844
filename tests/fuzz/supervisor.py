"""Parent side of the fuzzing: starts the runner in a child process, watches its case log, and
turns a death by signal or a stalled call into a report that names the last logged case."""

import json
import os
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# A call may run this long after its own timer fired before it counts as a hang: the module
# checks for pending signals every few milliseconds of work, so several seconds is plenty.
HANG_GRACE_SECONDS = 8.0
# Between calls the child only imports, draws and shrinks: a generous limit catches a stuck child.
IDLE_SECONDS = 60.0


@dataclass
class ChildReport:
    function: str
    returncode: int | None = None
    hung: str = ""  # why the child was killed, when it was
    last_case: str = ""
    stderr: str = ""
    summary: dict = field(default_factory=dict)

    @property
    def signal_name(self):
        if self.returncode is not None and self.returncode < 0:
            return signal.Signals(-self.returncode).name
        return None

    def problem(self):
        """None when the child finished cleanly, else a text fit for a test failure."""
        tail = self.stderr[-6000:]
        if self.hung:
            return f"{self.function}: {self.hung}; the child was killed.\nLast case: {self.last_case}\n{tail}"
        if self.signal_name:
            return f"{self.function}: the child died from {self.signal_name}.\nLast case: {self.last_case}\n{tail}"
        if self.returncode != 0:
            failure = self.summary.get("failure") or tail
            return f"{self.function}: contract breach (exit status {self.returncode}).\n{failure}"
        if self.summary.get("findings"):
            return f"{self.function}: findings: {json.dumps(self.summary['findings'], indent=1)}"
        return None


def _last_line(log_path):
    with open(log_path, "rb") as log:
        log.seek(max(0, log.seek(0, os.SEEK_END) - 65536))
        lines = log.read().splitlines()
    return lines[-1].decode("utf-8", "replace") if lines else ""


def _last_case(log_path):
    try:
        lines = log_path.read_text(encoding="utf-8", errors="replace").splitlines()
    except FileNotFoundError:
        return "(no case was logged)"
    for line in reversed(lines):
        if line.startswith("case "):
            return line
    return "(no case was logged)"


def run_child(
    function,
    workdir,
    *,
    examples=None,
    seconds=None,
    call_seconds=1.0,
    hang_grace=HANG_GRACE_SECONDS,
    overall_seconds=None,
):
    """Runs the runner for one function; returns a ChildReport. The child is killed (by its own
    process id) when its log shows no progress for call_seconds + hang_grace."""
    workdir = Path(workdir)
    log_path, summary_path = workdir / f"{function}.log", workdir / f"{function}.json"
    stderr_path = workdir / f"{function}.stderr"
    command = [
        sys.executable,
        "-m",
        "fuzz.runner",
        function,
        "--log",
        str(log_path),
        "--summary",
        str(summary_path),
        "--call-seconds",
        str(call_seconds),
    ]
    if examples is not None:
        command += ["--examples", str(examples)]
    if seconds is not None:
        command += ["--seconds", str(seconds)]
    env = dict(
        os.environ,
        PYTHONHASHSEED="0",
        OPENBLAS_NUM_THREADS="1",
        OMP_NUM_THREADS="1",
        MKL_NUM_THREADS="1",
        PYTHONPATH=str(ROOT / "tests") + os.pathsep + os.environ.get("PYTHONPATH", ""),
    )
    report = ChildReport(function)
    stall_limit = call_seconds + hang_grace
    with open(stderr_path, "wb") as stderr:
        child = subprocess.Popen(command, cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        started = last_progress = time.monotonic()
        last_size, in_call = -1, False
        try:
            while child.poll() is None:
                time.sleep(0.1)
                now = time.monotonic()
                size = log_path.stat().st_size if log_path.exists() else -1
                if size != last_size:
                    last_size, last_progress = size, now
                    in_call = _last_line(log_path).startswith("case ")
                waited = now - last_progress
                stalled = waited > (stall_limit if in_call else IDLE_SECONDS)
                overdue = overall_seconds is not None and now - started > overall_seconds
                if stalled or overdue:
                    if overdue:
                        report.hung = f"the run took longer than {overall_seconds} s"
                    elif not in_call:
                        report.hung = f"the child logged nothing for {IDLE_SECONDS} s between calls"
                    else:
                        report.hung = f"a call did not return within {hang_grace} s after its timer fired"
                    child.kill()
                    child.wait()
                    break
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
    report.returncode = child.returncode
    report.last_case = _last_case(log_path)
    report.stderr = stderr_path.read_text(encoding="utf-8", errors="replace")
    if summary_path.exists():
        report.summary = json.loads(summary_path.read_text(encoding="utf-8"))
    return report


def format_summary(summaries):
    """One line per function: cases run and the count of each outcome."""
    lines = []
    for s in summaries:
        counts = {"returned": 0, "alarm": 0, **s.get("outcomes", {})}
        outcomes = ", ".join(f"{k} {v}" for k, v in sorted(counts.items(), key=lambda kv: -kv[1]))
        stop = f" (stopped within {s['slowest_stop']} s)" if counts["alarm"] else ""
        lines.append(
            f"fuzz {s['function']:<26} {s.get('cases', 0):>6} cases in {s.get('seconds', 0):>6} s: {outcomes}{stop}"
        )
    return lines
