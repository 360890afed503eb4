"""What a run says on standard error: on a terminal a progress bar with the lines above
it; otherwise (a log file) a plain line for each chunk done. Failures and notes that
differ from an earlier one only in their numbers (other frames, other workers) are not
repeated; repeated failures are counted."""

import re
import sys
import time
from dataclasses import dataclass, field
from typing import Any


def clock(seconds: float) -> str:
    s = round(seconds)
    return f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}"


@dataclass
class Reporter:
    quiet: bool = False
    terminal: bool = field(default_factory=lambda: sys.stderr.isatty())
    bar: Any = None
    total: int = 0
    done: int = 0
    started: float = field(default_factory=time.monotonic)
    seen: set[str] = field(default_factory=set)
    hidden: int = 0

    def say(self, line: str) -> None:
        text = "mattrim-farm: " + line
        if self.bar is not None:
            self.bar.write(text, file=sys.stderr)
        else:
            print(text, file=sys.stderr, flush=True)

    def info(self, line: str) -> None:
        """A line that --quiet leaves out."""
        if not self.quiet:
            self.say(line)

    def _first(self, line: str) -> bool:
        key = re.sub(r"\d+", "#", line)
        if key in self.seen:
            return False
        self.seen.add(key)
        self.say(line)
        return True

    def fail(self, line: str) -> None:
        if not self._first(line):
            self.hidden += 1

    def note(self, line: str) -> None:
        self._first(line)

    def begin(self, total: int) -> None:
        """The bar, on a terminal and unless --quiet."""
        self.total, self.started = total, time.monotonic()
        if self.terminal and not self.quiet:
            from tqdm import tqdm

            self.bar = tqdm(total=total, unit="frame", file=sys.stderr, dynamic_ncols=True)

    def advance(self, frames: int, what: str) -> None:
        """`frames` more done; `what` says which, by whom, in how long."""
        self.done += frames
        if self.bar is not None:
            self.bar.update(frames)
        else:
            self.info(f"{what}; {self.done} of {self.total} frames, "
                      f"{clock(time.monotonic() - self.started)} elapsed")

    def end(self) -> None:
        if self.bar is not None:
            self.bar.close()
            self.bar = None
        if self.hidden:
            self.say(f"{self.hidden} more failures like those above, not shown")
            self.hidden = 0
