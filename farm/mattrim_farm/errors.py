"""The ways a run fails, and the exit status each one gives (as `mattrim` has them)."""

EXIT_OK = 0
EXIT_FAILED = 1  # a frame, a file, a worker or the scheduler failed
EXIT_USAGE = 2  # the command line itself is wrong
EXIT_INTERRUPTED = 130  # Ctrl-C: 128 + SIGINT
EXIT_TERMINATED = 143  # 128 + SIGTERM


class UsageError(Exception):
    """An argument, pattern or range the user must fix."""


class Failure(Exception):
    """A failed run: a missing input, an unreachable scheduler, no usable worker."""
