"""The run's record beside the frames: which file each frame was written as, by which run
and with which settings. The last check, and --resume, read it."""

import json
import os
import tempfile
import time
import uuid
from dataclasses import dataclass, field

from .errors import Failure, UsageError
from .task import identity

SUFFIX = ".farm.json"
SAVE_EVERY = 2.0  # seconds: often enough that a driver lost mid-run loses little


@dataclass
class Manifest:
    path: str
    run: str
    settings: dict
    frames: dict = field(default_factory=dict)  # frame -> identity of its file
    saved_at: float = 0.0
    unsaved: bool = False


def manifest_path(output_pattern):
    return output_pattern + SUFFIX


def start(output_pattern, settings):
    return Manifest(manifest_path(output_pattern), uuid.uuid4().hex, settings)


def resume(output_pattern, settings):
    """The last run's record; its frames count only with the same settings."""
    path = manifest_path(output_pattern)
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        manifest = Manifest(path, data["run"], data["settings"],
                            {int(k): v for k, v in data["frames"].items()})
    except FileNotFoundError:
        raise UsageError(f"--resume: no earlier run to resume ({path} does not exist)")
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
        raise Failure(f"{path}: cannot read the earlier run's record: {e}")
    if manifest.settings != settings:
        raise UsageError(f"--resume: {path} was written with other render settings "
                         f"({_settings_text(manifest.settings)}); run without --resume")
    return manifest


def _settings_text(settings):
    words = [settings["input"], "-o", settings["output"]]
    words += [f"--{o}" if v is None else f"--{o} {v}" for o, v in settings["render"]]
    words += settings["extra"]
    return " ".join(words)


def record(manifest, written):
    if not written:
        return
    manifest.frames.update(written)
    manifest.unsaved = True
    if time.monotonic() - manifest.saved_at >= SAVE_EVERY:
        save(manifest)


def save_changes(manifest):
    # A run that recorded nothing leaves the last run's record as it was.
    if manifest.unsaved:
        save(manifest)


def save(manifest):
    """Written whole under a temporary name, then renamed over the last one."""
    folder = os.path.dirname(manifest.path) or "."
    data = {"run": manifest.run, "settings": manifest.settings,
            "frames": {str(k): v for k, v in sorted(manifest.frames.items())}}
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


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def missing(manifest, frames, path_of):
    """Frames without a file, or whose file is not the one this run recorded."""
    return [f for f in frames if f not in manifest.frames or
            identity(path_of(f)) != manifest.frames[f]]
