"""mattrim-farm render: the range as `mattrim render --plan` plans it, cut into chunks, one
Dask task per chunk, failed chunks retried on other workers, and at the end every frame
checked against the run's record."""

import asyncio
import datetime
import itertools
import os
import signal
import sys
import time
from dataclasses import dataclass, field
from types import FrameType
from typing import Any

from . import manifest as manifests
from . import outputs, task, workers
from . import plan as plans
from .job import Job, make_job
from .chunks import chunk_size, chunks, describe, range_text, runs
from .cluster import connect, dashboard, require_dask
from .errors import (EXIT_FAILED, EXIT_INTERRUPTED, EXIT_OK, EXIT_TERMINATED, EXIT_USAGE,
                     Failure, UsageError)
from .options import FarmArgs, parse_args
from .outputs import Identity, identity
from .progress import Reporter, clock

POLL_SECONDS = 2  # how often a run looks for workers that left or joined
STOP_WAIT_SECONDS = 15  # for the chunks running when the run is stopped to report


@dataclass
class Chunk:
    frames: list[int]
    before: dict[int, Identity | None]  # each frame's file when the chunk was sent
    attempt: int = 0
    failed_on: set[str] = field(default_factory=set)  # worker addresses


def _why(error: BaseException) -> str:
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        return "every worker that ran them died"
    return f"{type(error).__name__}: {error}".splitlines()[0]


def _when(epoch: float) -> str:
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).isoformat(
        timespec="seconds")


def _finish(future: Any, chunk: Chunk, job: Job, manifest: manifests.Manifest,
            reporter: Reporter) -> tuple[list[int], dict[str, Any] | None]:
    """Records what the chunk wrote and reports why it did not write the rest; returns
    the frames left, and the task's result (None when the task itself was lost)."""
    step = job.plan.step
    try:
        result = future.result()
    except Exception as e:  # every worker that ran it died, or the scheduler went away
        reporter.fail(f"frames {describe(chunk.frames, step)}: {_why(e)}")
        return chunk.frames, None
    written = {}
    for frame in chunk.frames:
        now = identity(job.output(frame))
        if now is not None and now != chunk.before[frame]:
            written[frame] = now
    manifests.record(manifest, {
        "frames": range_text(chunk.frames, step), "attempt": chunk.attempt,
        "worker": result["address"], "host": result["host"], "started": _when(result["started"]),
        "seconds": result["seconds"], "status": result["status"], "messages": result["messages"],
    }, written, {f: job.frames[f].input_path for f in written})
    for line in result["messages"]:
        if line.startswith("mattrim: note:"):
            reporter.note(f"worker {result['worker']}: {line}")
    if written:
        reporter.advance(len(written), f"frames {describe(list(written), step)} by worker "
                         f"{result['worker']} in {result['seconds']:.1f} s")
    left = [f for f in chunk.frames if f not in written]
    if left and not result["stopped"]:
        message = result["message"] or "mattrim wrote no file for these frames"
        reporter.fail(f"worker {result['worker']}: frames {describe(chunk.frames, step)}: "
                      f"{message}")
    return left, result


def render(client: Any, job: Job, manifest: manifests.Manifest, todo: list[int],
           reporter: Reporter) -> int:
    """Runs the chunks of the frames to do on the usable workers; returns how many
    workers were usable."""
    from distributed import wait

    link = dashboard(client)
    if link:
        reporter.info(link)
    good = workers.usable(client, None, job, reporter)
    if not good:
        raise Failure("no worker can render; see the lines above")
    size = job.args.chunk or chunk_size([job.frames[f].pixels for f in todo], len(good))
    step = job.plan.step
    work = chunks(todo, step, size)
    reporter.info(f"{len(todo)} frames in {len(work)} chunks of up to {size}, on "
                  f"{len(good)} workers")
    manifests.save(manifest)  # the record exists before any frame: --resume after Ctrl-C
    reporter.begin(len(todo))
    pending: dict[Any, tuple[Chunk, list[str]]] = {}  # future -> chunk, the workers it may use
    known = set(client.scheduler_info()["workers"])
    sent = itertools.count()
    looked = time.monotonic()

    def submit(chunk: Chunk, on: list[str]) -> None:
        frames = range_text(chunk.frames, step) if job.args.frames else ""
        future = client.submit(task.render_chunk, job.mattrim, job.words, job.folder, frames,
                               job.stop, key=f"mattrim-{manifest.run[:8]}-{frames}-{next(sent)}",
                               workers=on, pure=False)
        pending[future] = (chunk, on)

    def send(frames: list[int], attempt: int = 0, failed_on: set[str] | None = None) -> None:
        chunk = Chunk(frames, {f: identity(job.output(f)) for f in frames}, attempt,
                      failed_on or set())
        submit(chunk, [w for w in good if w not in chunk.failed_on] or good)

    def look() -> None:
        """Workers that left are named; workers that joined are checked, and the usable
        ones take the chunks held for workers that have all left."""
        nonlocal looked
        looked = time.monotonic()
        live = set(client.scheduler_info()["workers"])
        for address in sorted(known - live):
            reporter.say(f"worker {address} left the cluster")
        joined = sorted(live - known)
        known.clear()
        known.update(live)
        good[:] = [w for w in good if w in live] + (
            workers.usable(client, joined, job, reporter) if joined else [])
        for future, (chunk, on) in list(pending.items()):
            if good and not live.intersection(on):
                del pending[future]
                future.cancel()
                submit(chunk, good)

    def next_finished() -> list[Any]:
        """Finished futures, or none after POLL_SECONDS (with nothing pending, none at once:
        only the look at the workers); Failure once the scheduler is gone."""
        try:
            if time.monotonic() - looked >= POLL_SECONDS or not pending:
                look()
            if not pending:
                return []
            return list(wait(list(pending), timeout=POLL_SECONDS,
                             return_when="FIRST_COMPLETED").done)
        except TimeoutError:
            return []
        except (Exception, asyncio.CancelledError):
            if client.status == "running":
                raise
            raise Failure(f"lost the scheduler at {client.scheduler.address}; the frames done "
                          "are recorded, --resume renders the rest")

    try:
        for frames in work:
            send(frames)
        while pending:
            for future in next_finished():
                chunk, _ = pending.pop(future)
                left, result = _finish(future, chunk, job, manifest, reporter)
                if left and result and chunk.attempt < job.args.retries:
                    for run in runs(left, step):
                        send(run, chunk.attempt + 1, chunk.failed_on | {result["address"]})
        next_finished()  # a worker lost near the end is named too
    except KeyboardInterrupt:
        _stop(client, job, manifest, pending, reporter)
        raise
    except BaseException:
        if client.status == "running":
            client.cancel(list(pending))
        raise
    return len(good)


def _stop(client: Any, job: Job, manifest: manifests.Manifest,
          pending: dict[Any, tuple[Chunk, list[str]]], reporter: Reporter) -> None:
    """The run's chunks stop their mattrim (which removes its temporary file) and report
    what they wrote, so that the record holds every frame on disk; chunks not started
    end at once. A second Ctrl-C stops waiting for them."""
    from distributed import Event, wait

    try:
        Event(job.stop, client=client).set()
        wait(list(pending), timeout=STOP_WAIT_SECONDS)
    except TimeoutError:
        pass  # the chunks that reported are recorded, the rest cancelled
    except Exception:
        return  # the scheduler is gone: nothing left to stop
    try:
        for future, (chunk, _) in list(pending.items()):
            if future.done():
                del pending[future]
                _finish(future, chunk, job, manifest, reporter)
    finally:
        client.cancel(list(pending))


def run(args: FarmArgs) -> int:
    require_dask()
    if args.local and not args.threads:
        args.threads = str(max(1, len(os.sched_getaffinity(0)) // args.local))
    plan = plans.ask(args.mattrim, args.render_words(), args.frames)
    path = manifests.manifest_path(plan, args.output)
    outputs.check(plan, args.output, path, args.resume, args.overwrite)
    if args.resume:
        manifest = manifests.resume(path, plan.settings, plan.frames)
    else:
        manifest = manifests.start(path, plan.settings)
    job = make_job(args, plan)
    todo = manifests.missing(manifest, plan.frames)
    reporter = Reporter(quiet=args.quiet)
    started = time.monotonic()
    on = 0
    if todo:
        try:
            with connect(args.scheduler, args.local) as client:
                on = render(client, job, manifest, todo, reporter)
        finally:
            reporter.end()
            if manifest.saved_at:
                manifests.save_changes(manifest)

    frames = [f.frame for f in plan.frames]
    lost = manifests.missing(manifest, plan.frames)
    if lost:
        reporter.say(f"{len(lost)} of {len(frames)} frames missing: {describe(lost, plan.step)} "
                     f"(--resume renders only these)")
        return EXIT_FAILED
    if todo:
        reporter.info(f"done: {len(todo)} frames rendered in {clock(time.monotonic() - started)} "
                      f"on {on} workers; all {len(frames)} frames recorded in {path}")
    return EXIT_OK


class Terminated(KeyboardInterrupt):
    """SIGTERM, as a job queue stops the driver: handled as Ctrl-C, the chunks stop too."""


def _terminate(signum: int, frame: FrameType | None) -> None:
    raise Terminated


def main(argv: list[str] | None = None) -> int:
    signal.signal(signal.SIGTERM, _terminate)
    try:
        return run(parse_args(sys.argv[1:] if argv is None else argv))
    except UsageError as e:
        print(f"mattrim-farm: {e}", file=sys.stderr)
        return EXIT_USAGE
    except Failure as e:
        print(f"mattrim-farm: {e}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt as e:
        print("mattrim-farm: interrupted; --resume renders the frames not done", file=sys.stderr)
        return EXIT_TERMINATED if isinstance(e, Terminated) else EXIT_INTERRUPTED
