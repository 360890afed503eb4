"""What `mattrim render ... --plan` says a render would do: the frames, each with its input
and output as the command will open them and its size, the settings that decide the
output files, the versions of the command and the effect, or the one line the render
would fail with. The farm takes its ranges, patterns, paths and pre-checks from here and
re-derives none of them."""

import json
import subprocess
from dataclasses import dataclass
from typing import Any

from .errors import EXIT_USAGE, Failure, UsageError
from .task import render_command


@dataclass(frozen=True)
class Frame:
    frame: int
    input_path: str  # absolute, folders resolved by the OS
    output_path: str
    pixels: int  # of the input frame


@dataclass(frozen=True)
class Plan:
    frames: list[Frame]
    settings: dict[str, Any]  # as mattrim names them; compared, never read
    version: dict[str, str | None]  # "mattrim" and "effect" (None: none loaded)

    @property
    def step(self) -> int:
        """The range's step, for cutting it into `--frames A-BxS` chunks."""
        return self.frames[1].frame - self.frames[0].frame if len(self.frames) > 1 else 1


def ask(mattrim: str, words: list[str], frames: str) -> Plan:
    """The plan of this machine's `mattrim`; UsageError or Failure with its line."""
    try:
        run = subprocess.run(render_command(mattrim, words, frames, "--plan"),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace")
    except OSError as e:
        raise Failure(f"cannot run '{mattrim}': {e.strerror} (give its path with --mattrim)")
    return read(run.returncode, run.stdout, run.stderr)


def _own_words(line: str) -> str:
    """mattrim's line without its "mattrim: ", for the farm's own prefix."""
    return line.removeprefix("mattrim: ")


def read(status: int, stdout: str, stderr: str) -> Plan:
    """The plan printed, or the refusal as mattrim words it: UsageError where its status
    is 2, Failure otherwise."""
    lines = [line for line in stderr.splitlines() if line.strip()]
    if status != 0:
        why = _own_words(lines[-1]) if lines else f"mattrim --plan exited with status {status}"
        raise (UsageError if status == EXIT_USAGE else Failure)(why)
    try:
        data = json.loads(stdout)
        if data["ok"] is True:
            settings = data["settings"]
            if not isinstance(settings, dict):
                raise TypeError("the settings are no JSON object")
            frames = [_frame(f) for f in data["frames"]]
            if not frames:
                raise TypeError("a plan without frames")
            return Plan(frames, settings, _version(data["version"]))
        error, refused = data["error"], data["status"]
        if not isinstance(error, str) or refused not in (1, EXIT_USAGE):
            raise TypeError("a refusal needs its line and status")
    except (ValueError, KeyError, TypeError, RecursionError) as e:
        raise Failure(f"mattrim --plan printed no plan this farm reads ({type(e).__name__}: "
                      f"{e}); is mattrim older than the farm?")
    raise (UsageError if refused == EXIT_USAGE else Failure)(_own_words(error))


def _frame(data: Any) -> Frame:
    frame, width, height = (_whole(data[k]) for k in ("frame", "width", "height"))
    return Frame(frame, _text(data["input_path"]), _text(data["output_path"]), width * height)


def _version(data: Any) -> dict[str, str | None]:
    return {k: None if data[k] is None else _text(data[k]) for k in ("mattrim", "effect")}


def _whole(value: Any) -> int:
    if type(value) is not int:
        raise TypeError(f"{value!r} is no whole number")
    return value


def _text(value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{value!r} is no text")
    return value
