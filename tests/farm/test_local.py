"""The farm with --local workers, its refusals, and its reading of --frames next to
mattrim's own."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import CHOKE, FARM, RUN_SECONDS, run_farm

sys.path.insert(0, str(FARM))
from mattrim_farm.errors import UsageError  # noqa: E402
from mattrim_farm.frames import parse_frames  # noqa: E402


def test_local_workers_render_what_mattrim_renders(sequence, mattrim, tmp_path, dask_program):
    out = str(tmp_path / "x.%04d.png")
    run = run_farm(sequence.input, "-o", out, "--frames", "3-41x2", "--choke", CHOKE,
                   "--local", "2", "--mattrim", mattrim, "--chunk", "3")
    assert run.returncode == 0, run.stderr
    frames = range(3, 42, 2)
    for f in frames:
        assert Path(out % f).read_bytes() == sequence.direct[f], f"frame {f}"
    assert len(os.listdir(tmp_path)) == len(frames) + 1  # and the run's record

    # The same settings again: every frame is there, nothing to render.
    before = {f: os.stat(out % f).st_mtime_ns for f in frames}
    run = run_farm(sequence.input, "-o", out, "--frames", "3-41x2", "--choke", CHOKE,
                   "--local", "2", "--mattrim", mattrim, "--resume")
    assert (run.returncode, run.stderr) == (0, "")
    assert before == {f: os.stat(out % f).st_mtime_ns for f in frames}

    # Other settings are not a resume of this run.
    run = run_farm(sequence.input, "-o", out, "--frames", "3-41x2", "--choke", "2",
                   "--local", "2", "--mattrim", mattrim, "--resume")
    assert run.returncode == 2
    assert "was written with other render settings" in run.stderr
    assert before == {f: os.stat(out % f).st_mtime_ns for f in frames}


def test_render_options_and_folders_pass_as_mattrim_takes_them(sequence, mattrim, tmp_path,
                                                                 dask_program):
    """A '#' in a folder is no placeholder; flags and options reach every chunk."""
    options = ["--choke", "-20", "--edge", "transparent", "--fill-colour", "--view", "matte"]
    (tmp_path / "take#2").mkdir()
    (tmp_path / "direct").mkdir()
    out = str(tmp_path / "take#2" / "x.####.png")
    direct = str(tmp_path / "direct" / "x.%04d.png")
    subprocess.run([mattrim, "render", sequence.input, "-o", direct, "--frames", "1-6",
                    "--quiet", *options], check=True, timeout=RUN_SECONDS)
    run = run_farm(sequence.input, "-o", out, "--frames", "1-6", "--local", "2",
                   "--mattrim", mattrim, "--chunk", "2", *options)
    assert run.returncode == 0, run.stderr
    for f in range(1, 7):
        got = Path(out.replace("####", f"{f:04d}")).read_bytes()
        assert got == Path(direct % f).read_bytes(), f"frame {f}"
        assert got != sequence.direct[f]


BAD_RUNS = [
    # (what, arguments after IN -o OUT, exit status, the one line's text)
    ("missing input", ["--frames", "1-49"], 1, "in.0049.png: no such file (frame 49)"),
    ("OUT not a pattern", ["--frames", "1-4", "-o", "{dir}/x.png"], 2,
     "IN is a frame pattern, so OUT must be one"),
    ("OUT over IN", ["--frames", "1-4", "-o", "{input}"], 2, "would overwrite an input"),
    ("nothing to resume", ["--frames", "1-4", "--resume"], 2, "no earlier run to resume"),
    ("empty chunk", ["--frames", "1-4", "--chunk", "0"], 2, "a chunk holds at least one frame"),
    ("backwards range", ["--frames", "9-2"], 2, "--frames '9-2': the range runs backwards"),
    ("unknown option", ["--frames", "1-4", "--bogus"], 2, "unrecognized arguments: --bogus"),
    ("mattrim refuses", ["--frames", "1-4", "--choke", "200"], 2,
     "mattrim: --choke '200': 200 lies outside -100 to 100"),
]


@pytest.mark.parametrize("what, words, status, text", BAD_RUNS, ids=[r[0] for r in BAD_RUNS])
def test_bad_run_one_line_nothing_written(what, words, status, text, sequence, mattrim,
                                          tmp_path, dask_program):
    words = [w.format(dir=tmp_path, input=sequence.input) for w in words]
    run = run_farm(sequence.input, "-o", str(tmp_path / "x.%04d.png"), "--local", "1",
                   "--mattrim", mattrim, *words, timeout=RUN_SECONDS)
    assert run.returncode == status
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and text in lines[0], run.stderr
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("text", ["7", "1-48", "0-999999", "1-48x5", "48-1", "1-1000000",
                                  "1-4x0", "-1", "1-", "a-b", "1-4x", "1-2-3", "3x2", ""])
def test_frames_read_as_mattrim_reads_them(text, sequence, mattrim, tmp_path):
    """mattrim exits 2 on a range it refuses, 1 on frames it lacks."""
    direct = subprocess.run([mattrim, "render", sequence.input, "-o", str(tmp_path / "x.%04d.png"),
                             "--frames", text, "--quiet"], capture_output=True,
                            timeout=RUN_SECONDS)
    try:
        parse_frames(text)
        farm_refuses = False
    except UsageError:
        farm_refuses = True
    assert farm_refuses == (direct.returncode == 2), direct.stderr
