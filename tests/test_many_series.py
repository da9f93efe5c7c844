"""The scale-out example (examples/many_series.py) on real Dask worker processes.

The tables a cluster gathers must be the serial loop's, bit for bit: chunking, the order in which
chunks complete and the process that runs them change nothing. A worker killed in the middle of
a chunk must cost no series; Ctrl-C must end a run promptly, with no traceback; and no worker
process may outlive its cluster.
"""

import dataclasses
import functools
import os
import re
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import psutil
import pytest

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples"))  # worker processes inherit the path and import by name

import many_series  # noqa: E402
import series_workloads  # noqa: E402
import stalling_chunk  # noqa: E402

# make sanitize checks this process for lost memory after every test. A Dask client and scheduler
# running here allocate through extension modules of their own on their event loop thread, and the
# check reports blocks of theirs (a float unpacked by msgpack, for one) that say nothing about this
# module. So the tests that run a cluster in this process are left to the normal build; the others
# run the example in a child process, whose workers use the sanitized module.
in_process_cluster = pytest.mark.skipif(
    bool(os.environ.get("OSTREL_SANITIZED")), reason="Dask in the test process defeats the per-test leak check"
)

# Small editions of the two workloads; chunk sizes that leave a short last chunk.
MONTHLY = dataclasses.replace(series_workloads.MONTHLY, count=90, chunk_size=8)
LONG = dataclasses.replace(series_workloads.LONG, count=6, length=60_000, chunk_size=1)


def exact(table):
    """Rows with every float as its exact hexadecimal form: equal only when bit-identical."""
    return [tuple(value.hex() if isinstance(value, float) else value for value in row) for row in table]


def started_processes(before):
    """Processes started since `before` (a set of pids) that are still alive after a grace period,
    apart from the resource tracker multiprocessing keeps for the life of this process."""
    new = [p for p in psutil.Process().children(recursive=True) if p.pid not in before]
    _, alive = psutil.wait_procs(new, timeout=10)
    return [p for p in alive if "resource_tracker" not in " ".join(p.cmdline())]


@pytest.fixture(scope="module", autouse=True)
def environment_kept():
    """Dask's nanny writes its workers' settings (thread counts of numerical libraries, malloc
    tuning) into this process's environment before it spawns them: the child processes of later
    tests must not inherit them."""
    saved = dict(os.environ)
    yield
    os.environ.clear()
    os.environ.update(saved)


@pytest.fixture
def no_stray_processes():
    before = {p.pid for p in psutil.Process().children(recursive=True)}
    yield
    assert started_processes(before) == []


@pytest.fixture(scope="module")
def two_workers():
    with many_series.connect(workers=2) as client:
        workers = set(client.run(os.getpid).values())
        yield client
    assert not any(psutil.pid_exists(pid) for pid in workers)


@in_process_cluster
@pytest.mark.parametrize("workload", [MONTHLY, LONG], ids=lambda w: w.name)
def test_cluster_table_is_the_serial_loops_bit_for_bit(two_workers, workload):
    chunks_seen = []
    table = many_series.run_workload(two_workers, workload, on_rows=lambda rows: chunks_seen.append(len(rows)))
    assert [row.index for row in table] == list(range(workload.count))
    assert exact(table) == exact(many_series.serial_table(workload))
    # Progress is reported once per chunk, as each completes.
    assert sorted(chunks_seen) == sorted(map(len, many_series.chunk_ranges(workload.count, workload.chunk_size)))


def scheduler_task_count(dask_scheduler):
    return len(dask_scheduler.tasks)


@in_process_cluster
def test_an_interrupted_run_cancels_its_outstanding_chunks(two_workers):
    def interrupt(rows):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as interrupted:
        many_series.run_workload(two_workers, MONTHLY, on_rows=interrupt)
    # The run's futures are still referenced (by the traceback), so only cancelling them makes the
    # scheduler drop their tasks.
    assert interrupted.traceback
    deadline = time.monotonic() + 10
    while two_workers.run_on_scheduler(scheduler_task_count):
        assert time.monotonic() < deadline, "the scheduler still holds the run's tasks"
        time.sleep(0.05)


def wait_for_file(path, seconds):
    deadline = time.monotonic() + seconds
    while not path.exists():
        assert time.monotonic() < deadline, f"{path.name} did not appear within {seconds} s"
        time.sleep(0.02)
    return path.read_text()


@in_process_cluster
def test_worker_killed_mid_chunk_loses_no_series(tmp_path, no_stray_processes):
    workload = LONG
    stalled_start = 2
    analyse = functools.partial(stalling_chunk.analyse_chunk_stalling_once, str(tmp_path), stalled_start)
    with many_series.connect(workers=2) as client:
        workers_before = set(client.run(os.getpid).values())
        futures = many_series.submit_chunks(client, workload, analyse=analyse)
        victim = int(wait_for_file(stalling_chunk.stalled_pid_path(tmp_path), 30))
        assert victim in workers_before
        os.kill(victim, signal.SIGKILL)
        table = many_series.gather_table(client, futures)
        client.wait_for_workers(2, timeout=30)  # the nanny starts a replacement
        workers_after = set(client.run(os.getpid).values())
    assert exact(table) == exact(many_series.serial_table(workload))
    runs = stalling_chunk.attempts_path(tmp_path, stalled_start).read_text().split()
    assert len(runs) == 2 and int(runs[0]) == victim and int(runs[1]) != victim
    assert victim not in workers_after
    assert not any(psutil.pid_exists(pid) for pid in workers_before | workers_after)


def read_line(stream, seconds):
    """The next line of a child's output, failing instead of hanging if none comes in time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    assert ready, f"no output within {seconds} s"
    return stream.readline()


def session_of(pid):
    try:
        return os.getsid(pid)
    except ProcessLookupError:
        return None


def session_survivors(leader):
    """Processes of the session that a child started as its leader (children it left behind keep
    the session even when they lose their parent), still alive after a grace period."""
    session = [p for p in psutil.process_iter() if p.pid != leader and session_of(p.pid) == leader]
    _, alive = psutil.wait_procs(session, timeout=10)
    return alive


def test_ctrl_c_cancels_the_run_and_closes_the_workers():
    # Far more work than the test waits for; a new session stands for the terminal's process group.
    # A suite started as a background job hands its children SIGINT ignored: the example runs with
    # Python's own Ctrl-C handler back in place, as it has in a terminal.
    with_ctrl_c = (
        "import os, runpy, signal, sys; signal.signal(signal.SIGINT, signal.default_int_handler); "
        "sys.argv = sys.argv[1:]; sys.path[0] = os.path.dirname(sys.argv[0]); "
        "runpy.run_path(sys.argv[0], run_name='__main__')"
    )
    command = [
        sys.executable,
        "-c",
        with_ctrl_c,
        str(ROOT / "examples" / "many_series.py"),
        "--workload",
        "long",
        "--series",
        "400",
        "--workers",
        "2",
    ]
    with subprocess.Popen(
        command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True
    ) as run:
        try:
            ready = read_line(run.stdout, 60)
            assert re.match(r"2 workers at tcp://", ready), ready
            time.sleep(1.0)  # chunks under way
            os.killpg(run.pid, signal.SIGINT)  # what Ctrl-C does: every process of the group
            out, err = run.communicate(timeout=30)
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
    assert run.returncode == many_series.INTERRUPTED_EXIT_STATUS, err
    assert "interrupted: outstanding chunks cancelled" in err
    assert "Traceback" not in err and "WARNING" not in err, err
    assert "/400" in err and "400/400" not in err  # the progress bar ran and never reached the end
    # Workers, and multiprocessing's resource tracker, which leaves once it sees its parent gone.
    assert session_survivors(run.pid) == []


def readme_script(section_title):
    """The section's one script. It is fenced as `py`, not `python`, so that it is never run in place
    with the README's other examples: its worker processes must import it from a file."""
    text = (ROOT / "README.md").read_text()
    section = text.split(f"\n## {section_title}\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```py\n(.*?)```", section, re.S)
    assert len(blocks) == 1
    return blocks[0]


def test_readme_process_pool_example_runs_as_written(tmp_path):
    script = tmp_path / "season_shares.py"
    script.write_text(readme_script("Scaling out to many series"))
    with subprocess.Popen(
        [sys.executable, str(script)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        cwd=tmp_path,
        start_new_session=True,
    ) as run:
        try:
            out, err = run.communicate(timeout=120)
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
    assert run.returncode == 0 and err == "", err
    assert re.fullmatch(r"1000 series, median season share \d+\.\d%\n", out), out
    assert session_survivors(run.pid) == []
