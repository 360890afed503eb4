"""Frame ranges and sequence patterns, read as `mattrim render` reads them, and the chunks
a range is split into."""

import re
from dataclasses import dataclass

from .errors import UsageError

LAST_FRAME = 999999  # mattrim's last frame number

_RANGE = re.compile(r"(\d+)(?:-(\d+)(?:x(\d+))?)?")
_PLACEHOLDER = re.compile(r"%d|%0[1-9]d|#+")


@dataclass(frozen=True)
class FrameRange:
    first: int
    last: int  # inclusive
    step: int = 1

    def frames(self):
        return list(range(self.first, self.last + 1, self.step))


@dataclass(frozen=True)
class Pattern:
    before: str
    after: str = ""
    width: int = 0
    numbered: bool = False

    def path(self, frame):
        if not self.numbered:
            return self.before
        return f"{self.before}{frame:0{self.width}d}{self.after}"


def parse_frames(text):
    """"A", "A-B" or "A-BxS" with 0 <= A <= B <= LAST_FRAME and S >= 1."""
    match = _RANGE.fullmatch(text)
    if not match:
        raise UsageError(f"--frames '{text}': expected A, A-B or A-BxS with whole frame numbers")
    first, last, step = (int(g) if g else None for g in match.groups())
    last = first if last is None else last
    if max(first, last) > LAST_FRAME:
        raise UsageError(f"--frames '{text}': frame numbers end at {LAST_FRAME}")
    if last < first:
        raise UsageError(f"--frames '{text}': the range runs backwards")
    if step == 0:
        raise UsageError(f"--frames '{text}': the step must be at least 1")
    return FrameRange(first, last, step or 1)


def parse_pattern(path, what):
    """One placeholder at most, in the file name (the folders are literal): %d, %0Nd or a
    run of '#'; any other '%' is literal."""
    found = list(_PLACEHOLDER.finditer(path, path.rfind("/") + 1))
    if len(found) > 1:
        raise UsageError(f"{what} '{path}': more than one frame-number placeholder")
    if not found:
        return Pattern(path)
    m = found[0]
    text = m.group()
    width = len(text) if text[0] == "#" else (int(text[2]) if len(text) == 4 else 0)
    return Pattern(path[: m.start()], path[m.end() :], width, True)


def runs(frames, step):
    """Sorted frames cut where the step breaks: each run is one `--frames A-BxS`."""
    out = []
    for frame in frames:
        if out and frame - out[-1][-1] == step:
            out[-1].append(frame)
        else:
            out.append([frame])
    return out


def chunks(frames, step, size):
    """Runs of at most `size` frames."""
    return [run[i : i + size] for run in runs(frames, step) for i in range(0, len(run), size)]


def range_text(run, step):
    """A run as mattrim's --frames."""
    if len(run) == 1:
        return str(run[0])
    return f"{run[0]}-{run[-1]}" + (f"x{step}" if step > 1 else "")


def describe(frames, step):
    """Frames for a person: "7, 12-20"."""
    return ", ".join(range_text(run, step) for run in runs(sorted(frames), step))
