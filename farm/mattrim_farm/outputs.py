"""What a run finds where it will write: which file is at a path, and the outputs and
record of an earlier run, which only --resume or --overwrite may take over. Nothing here
opens a path that could block (a FIFO where a frame is expected)."""

import os
import stat

from .chunks import describe
from .errors import Failure, UsageError
from .plan import Plan

Identity = list[int]  # inode, size, modification time in ns


def identity(path: str) -> Identity | None:
    """Which regular file is at `path` now: a rename into place gives a new one. Opened,
    not only looked up, so that NFS checks its cached attributes with the server
    (close-to-open); without blocking, so a FIFO is simply no file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
    finally:
        os.close(fd)
    return [st.st_ino, st.st_size, st.st_mtime_ns] if stat.S_ISREG(st.st_mode) else None


def _kind(path: str) -> str:
    """"": nothing there; "file": a regular file; else what refuses it."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return ""
    except OSError as e:
        raise Failure(f"{path}: cannot look at it: {e.strerror}")
    return "file" if stat.S_ISREG(st.st_mode) else "other"


def check(plan: Plan, out: str, record: str, resume: bool, overwrite: bool) -> None:
    """A path that holds something other than a file is refused as mattrim refuses it; an
    earlier run's frames or record only with --resume or --overwrite."""
    found = {f.frame: _kind(f.output_path) for f in plan.frames}
    for f in plan.frames:
        if found[f.frame] == "other":
            raise Failure(f"{f.output_path}: exists and is not a regular file")
    record_kind = _kind(record)
    if record_kind == "other":
        raise Failure(f"{record}: exists and is not a regular file")
    if resume or overwrite:
        return
    done = [frame for frame, kind in found.items() if kind]
    if not done and not record_kind:
        return
    what = [f"{len(done)} of {len(found)} frames exist ({describe(done, plan.step)})"] if done \
        else []
    what += ["the record of an earlier run"] if record_kind else []
    raise UsageError(f"-o '{out}': {' and '.join(what)}; --resume renders what that run left "
                     "missing, --overwrite replaces it")
