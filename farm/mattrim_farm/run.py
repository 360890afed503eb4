"""python3 -m mattrim_farm render: every input frame checked, the range split into chunks,
one Dask task per chunk, failed chunks retried on other workers, and at the end every
frame checked against the run's record."""

import asyncio
import os
import re
import sys
from dataclasses import dataclass, field

from . import manifest as manifests
from . import task
from .cluster import connect
from .errors import EXIT_FAILED, EXIT_INTERRUPTED, EXIT_OK, EXIT_USAGE, Failure, UsageError
from .frames import chunks, describe, parse_pattern, range_text, runs

POLL_SECONDS = 2  # how often a run looks for chunks held for workers that have left


@dataclass
class Plan:
    args: object  # FarmArgs, its paths made absolute
    input: object  # Pattern
    output: object  # Pattern
    frames: list
    step: int
    threads: str


@dataclass
class Chunk:
    frames: list
    attempt: int = 0
    failed_on: set = field(default_factory=set)  # worker addresses


@dataclass
class Reporter:
    """Lines on standard error, above the progress bar. A failure or note that differs from
    an earlier one only in its numbers (other frames, other workers) is not repeated;
    repeated failures are counted."""

    bar: object = None
    seen: set = field(default_factory=set)
    hidden: int = 0

    def say(self, line):
        text = "mattrim-farm: " + line
        if self.bar is not None:
            self.bar.write(text, file=sys.stderr)
        else:
            print(text, file=sys.stderr)

    def _first(self, line):
        key = re.sub(r"\d+", "#", line)
        if key in self.seen:
            return False
        self.seen.add(key)
        self.say(line)
        return True

    def fail(self, line):
        if not self._first(line):
            self.hidden += 1

    def note(self, line):
        self._first(line)

    def advance(self, frames):
        if self.bar is not None:
            self.bar.update(frames)


def _absolute(path):
    return os.path.abspath(path) if path else path


def plan(args):
    """Workers run elsewhere, so every path they get is absolute."""
    args.input = _absolute(args.input)
    args.output = _absolute(args.output)
    args.render = [(o, _absolute(v) if o == "plugin" else v) for o, v in args.render]
    if os.sep in args.mattrim:
        args.mattrim = _absolute(args.mattrim)
    source = parse_pattern(args.input, "IN")
    target = parse_pattern(args.output, "-o")
    frames = args.frames.frames()
    if source.numbered and not target.numbered:
        raise UsageError(f"-o '{args.output}': IN is a frame pattern, so OUT must be one")
    if len(frames) > 1 and not target.numbered:
        raise UsageError(f"-o '{args.output}': a range of frames needs an OUT pattern")
    threads = args.threads
    if args.local and not threads:
        threads = str(max(1, len(os.sched_getaffinity(0)) // args.local))
    return Plan(args, source, target, frames, args.frames.step, threads)


def check_files(p):
    """As `mattrim render` checks them, before anything is sent to a worker."""
    inputs = []
    for frame in p.frames:
        path = p.input.path(frame)
        if not os.path.isfile(path):
            where = f" (frame {frame})" if p.input.numbered else ""
            raise Failure(f"{path}: no such file{where}")
        inputs.append(path)
    known = {os.stat(path)[1:3] for path in set(inputs)}  # (inode, device)
    for frame in p.frames:
        path = p.output.path(frame)
        if os.path.exists(path) and os.stat(path)[1:3] in known:
            raise UsageError(f"-o '{path}': would overwrite an input")
    for folder in sorted({os.path.dirname(p.output.path(f)) for f in p.frames}):
        if not os.access(folder, os.W_OK | os.X_OK):
            raise Failure(f"{p.args.output}: cannot write into '{folder}'")


def usable_workers(client, p, reporter):
    """Workers that can render, as addresses (None: all of them), after one line for each
    that cannot."""
    first = p.frames[0]
    checks = client.run(task.check_worker, p.args.mattrim, os.path.dirname(p.input.path(first)),
                        os.path.dirname(p.output.path(first)))
    good = []
    for address, check in sorted(checks.items()):
        for problem in check["problems"]:
            reporter.say(f"worker {check['worker']}: {problem}")
        if not check["problems"]:
            good.append(address)
    if not good:
        raise Failure("no worker can render; see the lines above")
    return None if len(good) == len(checks) else good


def _why(error):
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        return "every worker that ran them died"
    return f"{type(error).__name__}: {error}".splitlines()[0]


def render(client, p, manifest, todo, reporter):
    """Runs the chunks; returns EXIT_USAGE when mattrim refused its arguments."""
    from distributed import wait

    good = usable_workers(client, p, reporter)
    arguments = p.args.render_arguments(p.threads)
    pending = {}  # future -> (chunk, the workers it may run on; None: any)

    def submit(chunk, workers):
        frames_text = range_text(chunk.frames, p.step)
        future = client.submit(
            task.render_chunk, p.args.mattrim, arguments, frames_text,
            {f: p.output.path(f) for f in chunk.frames},
            key=f"mattrim-{manifest.run[:8]}-{frames_text}-{chunk.attempt}",
            workers=workers, pure=False)
        pending[future] = (chunk, workers)

    def retry(chunk, left, address):
        failed_on = chunk.failed_on | {address}
        others = [w for w in good or client.scheduler_info()["workers"] if w not in failed_on]
        for run in runs(left, p.step):
            submit(Chunk(run, chunk.attempt + 1, failed_on), others or good)

    def next_finished():
        """Finished futures, or none after POLL_SECONDS; Failure once the scheduler is gone."""
        try:
            return wait(list(pending), timeout=POLL_SECONDS, return_when="FIRST_COMPLETED").done
        except TimeoutError:
            _release_stranded(client, pending, submit)
            return []
        except (Exception, asyncio.CancelledError):
            if client.status == "running":
                raise
            raise Failure(f"lost the scheduler at {client.scheduler.address}; the frames done "
                          "are recorded, --resume renders the rest")

    for frames in chunks(todo, p.step, p.args.chunk):
        submit(Chunk(frames), good)
    try:
        while pending:
            for future in next_finished():
                chunk, _ = pending.pop(future)
                left, result = _take_result(future, chunk, p, manifest, reporter)
                if not left:
                    continue
                if result and result["status"] == EXIT_USAGE:
                    client.cancel(list(pending))
                    return EXIT_USAGE
                if result and chunk.attempt < p.args.retries:
                    retry(chunk, left, result["address"])
    except BaseException:
        if client.status == "running":
            client.cancel(list(pending))
        raise
    return EXIT_OK


def _release_stranded(client, pending, submit):
    """A chunk held for workers that have all left may go to any worker."""
    live = set(client.scheduler_info()["workers"])
    for future, (chunk, workers) in list(pending.items()):
        if workers and not live.intersection(workers):
            del pending[future]
            future.cancel()
            submit(chunk, None)


def _take_result(future, chunk, p, manifest, reporter):
    """Records what the chunk wrote and reports why it did not write the rest; returns
    the frames left, and the task's result (None when the task itself was lost)."""
    try:
        result = future.result()
    except Exception as e:  # every worker that ran it died, or the scheduler went away
        reporter.fail(f"frames {describe(chunk.frames, p.step)}: {_why(e)}")
        return chunk.frames, None
    manifests.record(manifest, result["written"])
    reporter.advance(len(result["written"]))
    for note in result["notes"]:
        reporter.note(f"worker {result['worker']}: {note}")
    left = [f for f in chunk.frames if f not in result["written"]]
    if left:
        message = result["message"] or "mattrim wrote no file for these frames"
        reporter.fail(f"worker {result['worker']}: frames {describe(chunk.frames, p.step)}: "
                      f"{message}")
    return left, result


def _progress_bar(total, quiet):
    from tqdm import tqdm

    return tqdm(total=total, unit="frame", file=sys.stderr, disable=True if quiet else None,
                dynamic_ncols=True)


def _render_on_cluster(p, manifest, todo, reporter):
    with connect(p.args.scheduler, p.args.local) as client:
        with _progress_bar(len(todo), p.args.quiet) as bar:
            reporter.bar = bar
            try:
                return render(client, p, manifest, todo, reporter)
            finally:
                reporter.bar = None


def run(args):
    p = plan(args)
    check_files(p)
    settings = p.args.settings()
    if p.args.resume:
        manifest = manifests.resume(p.args.output, settings)
    else:
        manifest = manifests.start(p.args.output, settings)
    todo = manifests.missing(manifest, p.frames, p.output.path)

    reporter = Reporter()
    try:
        status = _render_on_cluster(p, manifest, todo, reporter) if todo else EXIT_OK
    finally:
        manifests.save_changes(manifest)
    if reporter.hidden:
        reporter.say(f"{reporter.hidden} more failures like those above, not shown")
    if status != EXIT_OK:
        return status

    lost = manifests.missing(manifest, p.frames, p.output.path)
    if lost:
        reporter.say(f"{len(lost)} of {len(p.frames)} frames missing: {describe(lost, p.step)} "
                     f"(--resume renders only these)")
        return EXIT_FAILED
    return EXIT_OK


def main(argv):
    from .options import parse_args

    try:
        return run(parse_args(argv))
    except UsageError as e:
        print(f"mattrim-farm: {e}", file=sys.stderr)
        return EXIT_USAGE
    except Failure as e:
        print(f"mattrim-farm: {e}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print("mattrim-farm: interrupted; --resume renders the frames not done", file=sys.stderr)
        return EXIT_INTERRUPTED
