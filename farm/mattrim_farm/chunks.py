"""The chunks a range of frames is cut into, and ranges written as mattrim's --frames."""

import math

# The work a chunk holds when --chunk does not say: about 24 frames of 3840x2160, tens of
# seconds of rendering, long enough that each mattrim's reading, rendering and writing
# overlap and its start costs little.
CHUNK_PIXELS = 24 * 3840 * 2160


def runs(frames: list[int], step: int) -> list[list[int]]:
    """Sorted frames cut where the step breaks: each run is one `--frames A-BxS`."""
    out: list[list[int]] = []
    for frame in frames:
        if out and frame - out[-1][-1] == step:
            out[-1].append(frame)
        else:
            out.append([frame])
    return out


def chunks(frames: list[int], step: int, size: int) -> list[list[int]]:
    """Runs of at most `size` frames."""
    return [run[i : i + size] for run in runs(frames, step) for i in range(0, len(run), size)]


def chunk_size(pixels: list[int], workers: int) -> int:
    """Frames a chunk when --chunk does not say: CHUNK_PIXELS of the frames' mean size,
    but no more than an even share of the frames for each worker, so none waits."""
    mean = max(1, sum(pixels) // max(1, len(pixels)))
    share = math.ceil(len(pixels) / max(1, workers))
    return max(1, min(CHUNK_PIXELS // mean, share))


def range_text(run: list[int], step: int) -> str:
    """A run as mattrim's --frames."""
    if len(run) == 1:
        return str(run[0])
    return f"{run[0]}-{run[-1]}" + (f"x{step}" if step > 1 else "")


def describe(frames: list[int], step: int) -> str:
    """Frames for a person: "7, 12-20"."""
    return ", ".join(range_text(run, step) for run in runs(sorted(frames), step))
