"""The run's record beside the frames: the run and its settings, which file each frame was
written as from which input, by which worker on which host in which chunk, and each
chunk's time and mattrim's messages. Written when the work starts and kept up to date;
the last check and --resume read it."""

import json
import os
import stat
import tempfile
import time
import uuid
from dataclasses import dataclass, field
from typing import Any

from .errors import Failure, UsageError
from .outputs import Identity, identity
from .plan import Frame, Plan

SUFFIX = ".farm.json"
SAVE_EVERY = 2.0  # seconds: often enough that a driver lost mid-run loses little


@dataclass
class Manifest:
    path: str
    run: str
    settings: Any
    frames: dict[int, dict[str, Any]] = field(default_factory=dict)  # "file": its identity
    chunks: list[dict[str, Any]] = field(default_factory=list)
    saved_at: float = 0.0
    unsaved: bool = True


def manifest_path(plan: Plan, out: str) -> str:
    """OUT's name with the suffix, in the folder the frames go to as mattrim resolves it."""
    return os.path.join(os.path.dirname(plan.frames[0].output_path),
                        os.path.basename(out) + SUFFIX)


def start(path: str, settings: Any) -> Manifest:
    return Manifest(path, uuid.uuid4().hex, settings)


def resume(path: str, settings: Any, frames: list[Frame]) -> Manifest:
    """The last run's record; its frames count only with the same settings and inputs."""
    data = _read(path)
    try:
        manifest = _manifest(path, data)
    except (KeyError, TypeError, ValueError) as e:
        raise Failure(f"{path}: not a run's record this farm reads ({_reason(e)}); "
                      "--overwrite starts a new run")
    if manifest.settings != settings:
        raise UsageError(f"--resume: {path} was written with other render settings "
                         f"({json.dumps(manifest.settings)}); run without --resume")
    for f in frames:
        entry = manifest.frames.get(f.frame)
        if entry and entry["input"] != f.input_path:
            raise UsageError(f"--resume: {path} has frame {f.frame} from {entry['input']}, not "
                             f"{f.input_path}; run without --resume")
    manifest.unsaved = False
    return manifest


def _reason(error: Exception) -> str:
    return f"no {error.args[0]!r}" if isinstance(error, KeyError) else str(error)


def _read(path: str) -> Any:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except FileNotFoundError:
        raise UsageError(f"--resume: no earlier run to resume ({path} does not exist)")
    except OSError as e:
        raise Failure(f"{path}: cannot read the earlier run's record: {e.strerror}")
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise Failure(f"{path}: exists and is not a regular file")
        try:
            return json.loads(f.read().decode("utf-8"))
        except OSError as e:
            raise Failure(f"{path}: cannot read the earlier run's record: {e.strerror}")
        except (ValueError, RecursionError) as e:
            raise Failure(f"{path}: the earlier run's record is damaged "
                          f"({type(e).__name__}); --overwrite starts a new run")


def _manifest(path: str, data: Any) -> Manifest:
    """The record read back, every part checked for the type the farm wrote."""
    _expect(data, dict, "the record")
    _expect(data["run"], str, "run")
    frames = _expect(data["frames"], dict, "frames")
    chunks = _expect(data["chunks"], list, "chunks")
    for entry in chunks:
        _expect(entry, dict, "a chunk")
    known: dict[int, dict[str, Any]] = {}
    for key, entry in frames.items():
        if not key.isdigit() or not isinstance(entry, dict):
            raise TypeError(f"frame {key!r}: expected a frame number and its entry")
        _expect(entry["input"], str, f"frame {key}'s input")
        file = _expect(entry["file"], list, f"frame {key}'s file")
        if len(file) != 3 or any(type(n) is not int for n in file):
            raise TypeError(f"frame {key}'s file: expected inode, size and time")
        known[int(key)] = entry
    return Manifest(path, data["run"], data["settings"], known, chunks)


def _expect(value: Any, kind: type, what: str) -> Any:
    if not isinstance(value, kind):
        raise TypeError(f"{what}: expected a JSON {'object' if kind is dict else kind.__name__}")
    return value


def record(manifest: Manifest, chunk: dict[str, Any], written: dict[int, Identity],
           inputs: dict[int, str]) -> None:
    """A chunk's result (worker, host, times, status, mattrim's messages) and the frames it
    wrote (with the input each was made from); saved now and then."""
    manifest.chunks.append(chunk)
    at = len(manifest.chunks) - 1
    for frame, file in written.items():
        manifest.frames[frame] = {"file": file, "input": inputs[frame], "worker": chunk["worker"],
                                  "host": chunk["host"], "chunk": at}
    manifest.unsaved = True
    if time.monotonic() - manifest.saved_at >= SAVE_EVERY:
        save(manifest)


def save_changes(manifest: Manifest) -> None:
    if manifest.unsaved:
        save(manifest)


def save(manifest: Manifest) -> None:
    """Written whole under a temporary name, then renamed over the last one."""
    folder = os.path.dirname(manifest.path) or "."
    data = {"run": manifest.run, "settings": manifest.settings,
            "frames": {str(k): v for k, v in sorted(manifest.frames.items())},
            "chunks": manifest.chunks}
    try:
        fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(manifest.path))
    except OSError as e:
        raise Failure(f"{manifest.path}: cannot write the run's record: {e.strerror}")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, manifest.path)
    except OSError as e:
        os.unlink(temporary)
        raise Failure(f"{manifest.path}: cannot write the run's record: {e.strerror}")
    except BaseException:
        os.unlink(temporary)
        raise
    manifest.saved_at = time.monotonic()
    manifest.unsaved = False


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def missing(manifest: Manifest, frames: list[Frame]) -> list[int]:
    """Frames without a file, or whose file is not the one the record holds."""
    return [f.frame for f in frames if f.frame not in manifest.frames or
            identity(f.output_path) != manifest.frames[f.frame]["file"]]
