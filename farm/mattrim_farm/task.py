"""What runs on a worker: the worker's own check, and `mattrim render` over one chunk of
frames. The driver ships this module with each task, so workers need only Dask and
`mattrim`; standard library only here, Dask imported where it is used."""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import time
from typing import Any

_PR_SET_PDEATHSIG = 1
STOP_POLL_SECONDS = 0.5  # how soon a chunk notices that the run was stopped
STOP_GRACE_SECONDS = 10  # for mattrim to remove its temporary file after SIGTERM


def _die_with_worker() -> None:
    # A worker that dies takes its mattrim along (which then removes its temporary file),
    # so no orphan writes a frame after the chunk was handed to another worker.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass  # not Linux: an orphan may finish its frames, which rename into place whole


def worker_identity() -> dict[str, str]:
    """The worker's address and host, and its name for messages."""
    try:
        from distributed import get_worker

        address = get_worker().address
    except ValueError:  # not inside a worker
        address = "local"
    host = socket.gethostname()
    return {"address": address, "host": host, "worker": f"{address} ({host})"}


def find_mattrim(mattrim: str, folder: str) -> str | None:
    """The program's path (a relative one taken in FOLDER, as a shell there would), or
    None."""
    if os.sep in mattrim:
        path = os.path.join(folder, mattrim)
        return path if os.access(path, os.X_OK) and os.path.isfile(path) else None
    return shutil.which(mattrim)


def missing_mattrim(mattrim: str) -> str:
    if os.sep in mattrim:
        return f"no program at '{mattrim}'"
    return f"no '{mattrim}' on PATH (give its path with --mattrim)"


def render_command(program: str, words: list[str], frames: str, *more: str) -> list[str]:
    return [program, "render", *words, *(["--frames", frames] if frames else []), *more]


def check_worker(mattrim: str, words: list[str], folder: str, frames: str) -> dict[str, Any]:
    """What keeps this worker from rendering, one line each, and the plan its own
    `mattrim` makes of FRAMES (status, stdout, stderr) for the driver to read: the
    files as this machine sees them, and the versions of its command and effect."""
    found: dict[str, Any] = {**worker_identity(), "problems": [], "plan": None}
    program = find_mattrim(mattrim, folder)
    if not program:
        found["problems"].append(missing_mattrim(mattrim))
    if not os.path.isdir(folder):
        found["problems"].append(f"cannot see the folder '{folder}' the run started in "
                                 "(--path-map names the workers' name of a share)")
    if found["problems"] or not program:
        return found
    try:
        run = subprocess.run(render_command(program, words, frames, "--plan"), cwd=folder,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace")
    except OSError as e:
        found["problems"].append(f"cannot run '{program}': {e.strerror}")
        return found
    found["plan"] = (run.returncode, run.stdout, run.stderr)
    return found


def _stopped(stop: str) -> bool:
    from distributed import Event

    return bool(Event(stop).is_set())


def _wait(process: "subprocess.Popen[str]", stop: str) -> tuple[str, bool]:
    """mattrim's standard error once it exits; stopped early (SIGTERM, so that it removes
    its temporary file) when the run's stop event is set."""
    while True:
        try:
            return process.communicate(timeout=STOP_POLL_SECONDS)[1], False
        except subprocess.TimeoutExpired:
            if _stopped(stop):
                break
    process.terminate()
    try:
        return process.communicate(timeout=STOP_GRACE_SECONDS)[1], True
    except subprocess.TimeoutExpired:
        process.kill()
        return process.communicate()[1], True


def _last_line(lines: list[str]) -> str:
    lines = [line for line in lines if line.strip()]
    return lines[-1] if lines else ""


def render_chunk(mattrim: str, words: list[str], folder: str, frames: str,
                 stop: str) -> dict[str, Any]:
    """Runs `mattrim render WORDS --frames FRAMES` in FOLDER unless the Dask event STOP
    is set, and stops it when it is. Returns the exit status, the error line, every line
    mattrim wrote, and when and for how long it ran."""
    result: dict[str, Any] = {**worker_identity(), "status": 0, "message": "", "messages": [],
                              "started": time.time(), "seconds": 0.0, "stopped": False}
    if _stopped(stop):
        result.update(status=1, stopped=True, message="the run was stopped")
        return result
    program = find_mattrim(mattrim, folder)
    if not program:
        result.update(status=1, message=missing_mattrim(mattrim))
        return result
    begun = time.monotonic()
    try:
        process = subprocess.Popen(render_command(program, words, frames, "--quiet"), cwd=folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True, errors="replace",
                                   preexec_fn=_die_with_worker)
    except OSError as e:
        result.update(status=1, message=f"cannot run '{program}': {e.strerror}")
        return result
    stderr, stopped = _wait(process, stop)
    messages = stderr.splitlines()
    result.update(messages=messages, seconds=round(time.monotonic() - begun, 3), stopped=stopped)
    errors = [line for line in messages if not line.startswith("mattrim: note:")]
    if stopped:
        result.update(status=1, message="the run was stopped")
    elif process.returncode < 0:
        name = signal.Signals(-process.returncode).name
        result.update(status=1, message=f"mattrim was killed by {name}")
    elif process.returncode != 0:
        result.update(status=process.returncode, message=_last_line(errors) or "mattrim failed")
    return result
