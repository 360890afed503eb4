"""What runs on a worker: `mattrim render` over one chunk of frames. The driver ships this
module with each task, so workers need only Dask and `mattrim`; standard library only here."""

import ctypes
import os
import shutil
import signal
import socket
import subprocess

_PR_SET_PDEATHSIG = 1


def _die_with_worker():
    # A worker that dies takes its mattrim along (which then removes its temporary file),
    # so no orphan writes a frame after the chunk was handed to another worker.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass  # not Linux: an orphan may finish its frames, which rename into place whole


def worker_identity():
    """The worker's address, and its name for messages."""
    try:
        from distributed import get_worker

        address = get_worker().address
    except ValueError:  # not inside a worker
        address = "local"
    return {"address": address, "worker": f"{address} ({socket.gethostname()})"}


def find_mattrim(mattrim):
    """The program's path, or None."""
    if os.sep in mattrim:
        return mattrim if os.access(mattrim, os.X_OK) and os.path.isfile(mattrim) else None
    return shutil.which(mattrim)


def missing_mattrim(mattrim):
    if os.sep in mattrim:
        return f"no program at '{mattrim}'"
    return f"no '{mattrim}' on PATH (give its path with --mattrim)"


def check_worker(mattrim, input_folder, output_folder):
    """What keeps this worker from rendering, one line each: the program and the shared
    folders, which must have the same paths on every machine."""
    problems = []
    if not find_mattrim(mattrim):
        problems.append(missing_mattrim(mattrim))
    if not os.path.isdir(input_folder):
        problems.append(f"cannot see the input folder '{input_folder}'")
    if not os.access(output_folder, os.W_OK | os.X_OK):
        problems.append(f"cannot write into the output folder '{output_folder}'")
    return {**worker_identity(), "problems": problems}


def identity(path):
    """Which file is at `path` now: a rename into place gives a new one. Opened, not only
    looked up, so that NFS checks its cached attributes with the server (close-to-open)."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
    finally:
        os.close(fd)
    return [st.st_ino, st.st_size, st.st_mtime_ns]


def _last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def render_chunk(mattrim, arguments, frames_text, outputs):
    """Runs `mattrim render ARGUMENTS --frames FRAMES_TEXT`; `outputs` maps each frame of
    the chunk to its OUT path. Returns the frames written (with their file identities),
    mattrim's exit status, its error line, and its notes."""
    result = {**worker_identity(), "written": {}, "status": 0, "message": "", "notes": []}
    program = find_mattrim(mattrim)
    if not program:
        result.update(status=1, message=missing_mattrim(mattrim))
        return result
    before = {frame: identity(path) for frame, path in outputs.items()}
    try:
        run = subprocess.run(
            [program, "render", *arguments, "--frames", frames_text, "--quiet"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            errors="replace",
            preexec_fn=_die_with_worker,
        )
    except OSError as e:
        result.update(status=1, message=f"cannot run '{program}': {e.strerror}")
        return result
    for frame, path in outputs.items():
        now = identity(path)
        if now is not None and now != before[frame]:
            result["written"][frame] = now
    notes = [line for line in run.stderr.splitlines() if line.startswith("mattrim: note:")]
    result["notes"] = notes
    if run.returncode < 0:
        name = signal.Signals(-run.returncode).name
        result.update(status=1, message=f"mattrim was killed by {name}")
    elif run.returncode != 0:
        errors = "\n".join(line for line in run.stderr.splitlines() if line not in notes)
        result.update(status=run.returncode, message=_last_line(errors) or "mattrim failed")
    return result
