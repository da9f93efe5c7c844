"""Decomposes many series at once on Dask workers and prints a summary table.

    python examples/many_series.py                      # both workloads on a local cluster, a worker per core
    python examples/many_series.py --workload long --workers 2
    python examples/many_series.py --scheduler tcp://host:8786    # the workers of an existing cluster
    python examples/many_series.py --speed-up           # series per second on 1 worker and on 2

Every call into the module holds the interpreter lock from start to end, so threads cannot run two
decompositions at once: the workers are processes with one thread each. Series travel in chunks: a
task names a workload and a range of series, the worker makes (in real use: loads) those series
itself and sends back one short row per series, so the network carries a few hundred bytes per
series however long the series are. Ctrl-C cancels the outstanding tasks and closes the workers.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import signal
import sys
import time
from collections import Counter
from contextlib import contextmanager
from statistics import median

import dask
from distributed import Client, LocalCluster, WorkerPlugin, as_completed

import series_workloads
from series_workloads import WORKLOADS, SeriesSummary, Workload, summarise_series

INTERRUPTED_EXIT_STATUS = 128 + signal.SIGINT


def chunk_ranges(count, chunk_size):
    """Consecutive ranges of series indices, each at most chunk_size long, covering 0..count-1."""
    return [range(start, min(start + chunk_size, count)) for start in range(0, count, chunk_size)]


def analyse_chunk(workload: Workload, indices: range) -> list[SeriesSummary]:
    """The task: the summary rows of one chunk of series, made and analysed on the worker."""
    return [summarise_series(workload, index) for index in indices]


def submit_chunks(client, workload, chunk_size=None, analyse=analyse_chunk):
    """One task per chunk. pure=False: two runs of a workload are two sets of tasks, never a result
    that the scheduler still holds from the first."""
    ranges = chunk_ranges(workload.count, chunk_size or workload.chunk_size)
    return [client.submit(analyse, workload, indices, pure=False) for indices in ranges]


def gather_table(client, futures, on_rows=None):
    """Collects the rows of every chunk as chunks complete, in whatever order, calling on_rows(rows)
    for each chunk; returns the table sorted by workload and series index."""
    table = []
    # with_results: the results are fetched by the client's event loop thread while this thread
    # only waits, so a Ctrl-C here never lands inside a half-started fetch. The loop is named
    # because as_completed would otherwise watch the futures from the newest client's loop, and
    # with two clusters open (make scale) their completion could go unnoticed there for good.
    for _, rows in as_completed(futures, with_results=True, loop=client.loop):
        table.extend(rows)
        if on_rows is not None:
            on_rows(rows)
    return sorted(table, key=lambda row: (row.workload, row.index))


def serial_table(workload):
    """The same table from a plain loop in this process."""
    return [summarise_series(workload, index) for index in range(workload.count)]


def run_workload(client, workload, chunk_size=None, on_rows=None):
    """Submits one workload and gathers its table (see gather_table); if the wait is interrupted
    (Ctrl-C) or fails, cancels every chunk that has not finished before passing the exception on."""
    futures = submit_chunks(client, workload, chunk_size)
    try:
        return gather_table(client, futures, on_rows)
    except BaseException:
        client.cancel(futures)
        raise


@contextmanager
def progress_bar(workload):
    """A bar over the workload's series, advanced by each completed chunk: gives on_rows."""
    from tqdm import tqdm

    with tqdm(total=workload.count, desc=workload.name, unit="series", file=sys.stderr) as bar:
        yield lambda rows: bar.update(len(rows))


class IgnoreInterrupts(WorkerPlugin):
    """Ctrl-C in a terminal signals the whole process group, local workers included. Only the
    client acts on it (it cancels the tasks, then closes the workers), so the workers ignore it;
    the scheduler runs this plugin again on a worker that its nanny restarts."""

    idempotent = True
    name = "ignore-interrupts"

    def setup(self, worker):
        # Runs on the worker process's main thread, the only one that may set a signal handler.
        signal.signal(signal.SIGINT, signal.SIG_IGN)


@contextmanager
def connect(workers=None, scheduler=None):
    """A client of the given scheduler, or of a new local cluster of `workers` processes with one
    thread each (a second thread in a process would only wait for the interpreter lock)."""
    if scheduler is not None:
        with Client(scheduler) as client:
            # Workers elsewhere import the series code by name: send them this copy of it.
            client.upload_file(series_workloads.__file__)
            yield client
        return
    # Dask starts its workers with MALLOC_TRIM_THRESHOLD_=65536, which also fixes glibc's threshold
    # for mapping large blocks at 128 KiB: every array of a long series then arrives as fresh pages,
    # some 7,800 page faults per series (30 MB zeroed by the kernel). Without it, glibc's adaptive
    # default reuses freed memory for the next series' arrays of the same sizes.
    # The workers' statistical profiler samples every thread's stack every few milliseconds, taking
    # the interpreter lock that the kernels hold for their whole call; nothing here reads its profiles.
    local_settings = {
        "distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None,
        "distributed.worker.profile.enabled": False,
    }
    with dask.config.set(local_settings):
        cluster = LocalCluster(
            n_workers=workers or os.cpu_count(), threads_per_worker=1, processes=True, dashboard_address=":0"
        )
    with cluster, Client(cluster) as client:
        client.register_plugin(IgnoreInterrupts())
        try:
            yield client
        except KeyboardInterrupt:
            let_started_chunks_finish(client)
            raise


def unfinished_tasks(dask_worker):
    """Tasks still on the worker's hands: those its thread executes, and the coroutines that start a
    task or deliver its outcome (a task leaves `executing` before its coroutine has ended)."""
    return len(dask_worker.state.executing) + len(dask_worker._async_instructions)


def let_started_chunks_finish(client, timeout=5.0, quiet_polls=3):
    """A chunk that a worker has started runs to its end even when cancelled: the kernels act on
    Ctrl-C only on their process's main thread, and a worker runs its tasks on another. Closing the
    worker meanwhile works but logs a warning about each abandoned task, so give those chunks a
    moment first. One idle poll is not enough: a chunk that the scheduler sent just before the
    cancellation may still be on its way to the worker, and starts when it arrives."""
    deadline = time.monotonic() + timeout
    idle_polls = 0
    while idle_polls < quiet_polls and time.monotonic() < deadline:
        busy = sum(client.run(unfinished_tasks).values())
        idle_polls = 0 if busy else idle_polls + 1
        time.sleep(0.05)


def warm_up():
    """Run on every worker before timing: imports, the module's first calls and their allocations."""
    for workload in WORKLOADS.values():
        summarise_series(workload, 0)


def format_table(table, workloads):
    """A few lines per workload: the periods found (and how many match the period each series was
    made with) and the median variance shares."""
    lines = []
    for workload in workloads:
        rows = [row for row in table if row.workload == workload.name]
        matching = sum(row.period == workload.period_made(workload, row.index) for row in rows)
        common = Counter(row.period for row in rows).most_common(4)
        shares = [median(getattr(row, f"{part}_share") for row in rows) for part in ("trend", "season", "residual")]
        lines += [
            f"{workload.name}: {len(rows)} series of {workload.length:,} samples, {workload.description}",
            "  periods found, most common first: " + ", ".join(f"{period} ({n})" for period, n in common),
            f"  period found = period made: {matching} of {len(rows)}",
            "  median variance shares: trend {:.1%}, season {:.1%}, residual {:.1%}".format(*shares),
        ]
    return lines


def timed_run(client, workload, chunk_size=None):
    start = time.perf_counter()
    run_workload(client, workload, chunk_size)
    return time.perf_counter() - start


def measure_speed_up(workloads, rounds, chunk_size=None):
    """Series per second for each workload on a local cluster of 1 worker and on one of 2. Both
    clusters start first; their runs then alternate, so that a spell of other load on the machine
    falls on both alike, and each keeps its fastest of `rounds` runs, since other load can only
    slow a run down. Start-up is timed apart: it is paid once per cluster, not per series."""
    # Other work on the machine takes cores from the runs: the figures mean most when this is near 0.
    print(f"load average before the runs: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)
    start = time.perf_counter()
    with connect(1) as one, connect(2) as two:
        clusters = {1: one, 2: two}
        for client in clusters.values():
            client.run(warm_up)
        print(
            f"clusters of 1 and 2 workers started and warmed up in {time.perf_counter() - start:.1f} s "
            "(not counted below)",
            flush=True,
        )
        rates = {}
        for workload in workloads:
            seconds = {workers: [] for workers in clusters}
            for _ in range(rounds):
                for workers, client in clusters.items():
                    seconds[workers].append(timed_run(client, workload, chunk_size))
            for workers, runs in seconds.items():
                rates[workers] = workload.count / min(runs)
                print(
                    f"{workload.name}, {workload.count} series, {workers} worker{'s' if workers > 1 else ' '}: "
                    f"{rates[workers]:7.1f} series/s   (runs: " + ", ".join(f"{s:.2f}" for s in runs) + " s)",
                    flush=True,
                )
            print(f"{workload.name}: speed-up {rates[2] / rates[1]:.2f}", flush=True)
    # The last workload's figure (the long records' by default) closes the output.
    print(f"speed-up with 2 workers: {rates[2] / rates[1]:.2f}")


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workload", choices=["all", *WORKLOADS], default="all")
    parser.add_argument("--series", type=int, help="series per workload (default: the workload's own count)")
    parser.add_argument("--chunk-size", type=int, help="series per task (default: the workload's own)")
    parser.add_argument("--workers", type=int, help="local worker processes (default: one per core)")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument(
        "--speed-up", action="store_true", help="time local clusters of 1 and of 2 workers and print the speed-up"
    )
    parser.add_argument("--rounds", type=int, default=5, help="timed runs per workload with --speed-up")
    return parser.parse_args(argv)


def chosen_workloads(args):
    names = list(WORKLOADS) if args.workload == "all" else [args.workload]
    return [dataclasses.replace(WORKLOADS[name], count=args.series or WORKLOADS[name].count) for name in names]


def main(argv=None):
    args = parse_args(argv)
    workloads = chosen_workloads(args)
    try:
        if args.speed_up:
            measure_speed_up(workloads, args.rounds, args.chunk_size)
            return 0
        with connect(args.workers, args.scheduler) as client:
            workers = len(client.scheduler_info()["workers"])
            print(f"{workers} worker{'s' if workers != 1 else ''} at {client.scheduler.address}", flush=True)
            table = []
            for workload in workloads:
                with progress_bar(workload) as on_rows:
                    table += run_workload(client, workload, args.chunk_size, on_rows)
        print("\n".join(format_table(table, workloads)))
        return 0
    except KeyboardInterrupt:
        print("interrupted: outstanding chunks cancelled", file=sys.stderr)
        return INTERRUPTED_EXIT_STATUS


if __name__ == "__main__":
    sys.exit(main())
