"""The farm with --local workers: what it renders and refuses next to `mattrim render` run
directly on the same words, earlier runs, odd files where it writes, the dashboard, a
python3 without Dask, and its installed entry point."""

import json
import os
import shutil
import subprocess
import sys
import urllib.request
from pathlib import Path

import pytest

from conftest import (CHOKE, FARM, HERE, RUN_SECONDS, farm_command, farm_env, record_of,
                      run_farm)
from png import write_sequence

LOCAL = ["--local", "2"]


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


@pytest.fixture(scope="module")
def shots(tmp_path_factory):
    """Sequences the farm's Python never read: three digits with frame 6 missing, and
    unpadded numbers."""
    folder = tmp_path_factory.mktemp("shots")
    (folder / "three").mkdir()
    (folder / "plain").mkdir()
    write_sequence(str(folder / "three" / "in.%03d.png"), [f for f in range(1, 13) if f != 6])
    write_sequence(str(folder / "plain" / "in.%d.png"), range(7, 13))
    return folder


THREE = "../three/in.%03d.png"
# (case, IN, OUT, more `mattrim render` words); IN and OUT relative to the case's folder.
AGREE = [
    ("step, %03d into ####", THREE, "o.####.png", ["--frames", "1-5x2", "--choke", "4"]),
    ("a frame missing", THREE, "o.####.png", ["--frames", "1-9"]),
    ("unpadded %d into %05d", "../plain/in.%d.png", "o.%05d.png", ["--frames", "8-11"]),
    ("a single frame", THREE, "o.####.png", ["--frames", "7"]),
    ("one image, no range", "../three/in.007.png", "o.png", ["--choke", "-3"]),
    ("an option the farm never named", THREE, "o.####.png",
     ["--frames", "1-3", "--compression", "0", "--read-timeout", "30", "--max-memory", "1G"]),
    ("a missing output folder", THREE, "none/o.####.png", ["--frames", "1-3"]),
    ("OUT not a pattern", THREE, "o.png", ["--frames", "1-4"]),
    ("OUT over IN", THREE, THREE, ["--frames", "1-4"]),
    ("an unknown option", THREE, "o.####.png", ["--frames", "1-4", "--bogus"]),
    ("mattrim refuses the value", THREE, "o.####.png", ["--frames", "1-4", "--choke", "200"]),
    *[(f"--frames '{text}'", THREE, "o.####.png", ["--frames", text])
      for text in ["0-999999", "999999", "48-1", "1-1000000", "1-4x0", "-1", "1-", "a-b",
                   "1-4x", "1-2-3", "3x2", ""]],
]


@pytest.mark.parametrize("case, source, out, words", AGREE, ids=[c[0] for c in AGREE])
def test_farm_agrees_with_mattrim(case, source, out, words, shots, mattrim, tmp_path,
                                  dask_program):
    """Exit status, the one line of a refusal, and every file written, as `mattrim render`
    run directly gives them; the farm never writes a frame mattrim would refuse."""
    for name in ("three", "plain"):
        os.symlink(shots / name, tmp_path / name)
    (tmp_path / "direct").mkdir()
    (tmp_path / "farm").mkdir()
    direct = subprocess.run([mattrim, "render", source, "-o", out, *words, "--quiet"],
                            cwd=tmp_path / "direct", capture_output=True, text=True,
                            timeout=RUN_SECONDS)
    farm = run_farm(source, "-o", out, *words, *LOCAL, "--mattrim", mattrim, "--quiet",
                    cwd=tmp_path / "farm")
    assert farm.returncode == direct.returncode, farm.stderr
    written = sorted(os.listdir(tmp_path / "direct"))
    if direct.returncode:
        line = direct.stderr.splitlines()[-1].removeprefix("mattrim: ")
        assert farm.stderr.splitlines() == [f"mattrim-farm: {line}"]
        assert os.listdir(tmp_path / "farm") == []
        return
    assert farm.stderr == ""
    record = os.path.basename(out) + ".farm.json"
    assert sorted(os.listdir(tmp_path / "farm")) == sorted(written + [record])
    for name in written:
        assert (tmp_path / "farm" / name).read_bytes() == \
            (tmp_path / "direct" / name).read_bytes(), name


def test_output_through_a_link_lands_where_mattrim_writes(sequence, mattrim, tmp_path,
                                                           dask_program):
    """LINK/../comp is the comp beside the link's target, as the OS resolves it."""
    (tmp_path / "real" / "deep").mkdir(parents=True)
    (tmp_path / "real" / "comp").mkdir()
    (tmp_path / "comp").mkdir()  # where a lexical resolution of the path would write
    os.symlink(tmp_path / "real" / "deep", tmp_path / "link")
    run = run_farm(sequence.input, "-o", "link/../comp/x.%04d.png", "--frames", "1-4",
                   "--choke", CHOKE, *LOCAL, "--mattrim", mattrim, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert os.listdir(tmp_path / "comp") == []
    assert sorted(os.listdir(tmp_path / "real" / "comp")) == sorted(
        [f"x.{f:04d}.png" for f in range(1, 5)] + ["x.%04d.png.farm.json"])
    for f in range(1, 5):
        assert (tmp_path / "real" / "comp" / f"x.{f:04d}.png").read_bytes() == sequence.direct[f]


def test_earlier_run_refused_unless_resume_or_overwrite(sequence, mattrim, tmp_path,
                                                         dask_program):
    out = str(tmp_path / "x.%04d.png")
    first = run_farm(sequence.input, "-o", out, "--frames", "1-12", "--choke", CHOKE, *LOCAL,
                     "--mattrim", mattrim)
    assert first.returncode == 0, first.stderr
    record = Path(out + ".farm.json").read_bytes()
    stamps = {f: os.stat(out % f).st_mtime_ns for f in range(1, 13)}

    # Four frames with other settings into the finished run's folder.
    again = run_farm(sequence.input, "-o", out, "--frames", "3-6", "--choke", "2", *LOCAL,
                     "--mattrim", mattrim)
    assert again.returncode == 2
    assert again.stderr.splitlines() == [
        f"mattrim-farm: -o '{out}': 4 of 4 frames exist (3-6) and the record of an earlier "
        "run; --resume renders what that run left missing, --overwrite replaces it"]
    assert Path(out + ".farm.json").read_bytes() == record
    assert stamps == {f: os.stat(out % f).st_mtime_ns for f in range(1, 13)}

    replaced = run_farm(sequence.input, "-o", out, "--frames", "3-6", "--choke", "2", *LOCAL,
                        "--mattrim", mattrim, "--overwrite")
    assert replaced.returncode == 0, replaced.stderr
    assert record_of(out)["run"] != json.loads(record)["run"]
    assert sorted(int(f) for f in record_of(out)["frames"]) == [3, 4, 5, 6]
    for f in range(1, 13):
        changed = os.stat(out % f).st_mtime_ns != stamps[f]
        assert changed == (3 <= f <= 6), f"frame {f}"


ODD = [
    # (case, what to make, the farm's extra words, the one line's end)
    ("FIFO at a frame", "x.0003.png", [], "x.0003.png: exists and is not a regular file"),
    ("FIFO at the record", "x.%04d.png.farm.json", ["--resume"],
     "x.%04d.png.farm.json: exists and is not a regular file"),
    ("damaged record", "damaged", ["--resume"],
     "the earlier run's record is damaged (RecursionError); --overwrite starts a new run"),
]


@pytest.mark.parametrize("case, name, more, text", ODD, ids=[c[0] for c in ODD])
def test_odd_files_where_the_run_writes(case, name, more, text, sequence, mattrim, tmp_path,
                                        dask_program):
    """A FIFO is refused without being opened (opening it would wait for a writer for
    ever); a damaged record is one line, not a traceback."""
    if name == "damaged":
        (tmp_path / "x.%04d.png.farm.json").write_text("[" * 100000)
    else:
        os.mkfifo(tmp_path / name)
    before = sorted(os.listdir(tmp_path))
    run = run_farm(sequence.input, "-o", str(tmp_path / "x.%04d.png"), "--frames", "1-4",
                   *LOCAL, "--mattrim", mattrim, *more, timeout=30)
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].endswith(text), run.stderr
    assert sorted(os.listdir(tmp_path)) == before


def test_python_without_dask_is_one_line(sequence, mattrim, tmp_path):
    """Without site packages Debian's python3 has no Dask, as a python3 of its own may not."""
    run = run_farm(sequence.input, "-o", str(tmp_path / "x.%04d.png"), "--frames", "1-4",
                   *LOCAL, "--mattrim", mattrim, python=("/usr/bin/python3", "-S"))
    assert run.returncode == 1
    assert run.stderr.splitlines() == [
        "mattrim-farm: /usr/bin/python3 has no 'distributed' module: install Debian's "
        "python3-distributed"]
    assert os.listdir(tmp_path) == []


def test_local_dashboard_is_served_and_printed(sequence, mattrim, tmp_path, dask_program):
    """The printed pages answer while the run goes on (each frame held 0.5 s)."""
    env = farm_env(FARM_TEST_REAL=mattrim, FARM_TEST_SLOW="0.5", FARM_TEST_WORKER="local",
                   FARM_TEST_LOG=str(tmp_path / "chunks.log"))
    out = str(tmp_path / "x.%04d.png")
    command = farm_command(sequence.input, "-o", out, "--frames", "1-8", "--choke", CHOKE,
                           *LOCAL, "--mattrim", str(HERE / "fake_mattrim.py"))
    with subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True) as driver:
        try:
            first = driver.stderr.readline()
            assert first.startswith("mattrim-farm: dashboard http://127.0.0.1:"), first
            pages = first.split()[2].rstrip(","), first.split()[-1]
            assert pages[1].endswith("/info/main/workers.html")
            with urllib.request.urlopen(pages[1], timeout=10) as answer:
                assert answer.status == 200 and b"Workers" in answer.read()
            with urllib.request.urlopen(pages[0], timeout=10) as answer:
                assert answer.status == 200
            rest = driver.stderr.read()
        finally:
            if driver.poll() is None:
                driver.wait(timeout=RUN_SECONDS)
    assert driver.returncode == 0, rest
    for f in range(1, 9):
        assert Path(out % f).read_bytes() == sequence.direct[f]


def test_installed_entry_point(sequence, mattrim, tmp_path, dask_program):
    """Debian's pip installs the package offline into a prefix; its mattrim-farm renders."""
    source = tmp_path / "source"  # the build's files go here, not into the tree
    shutil.copytree(FARM, source, ignore=shutil.ignore_patterns("__pycache__"))
    prefix = tmp_path / "prefix"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-deps", "--no-index", "--prefix", str(prefix), str(source)],
                   check=True, timeout=RUN_SECONDS, cwd=tmp_path,
                   env={**os.environ, "PIP_NO_CACHE_DIR": "1"})
    program = next(prefix.rglob("bin/mattrim-farm"))
    site = next(p.parent.parent for p in prefix.rglob("mattrim_farm/__init__.py"))
    out = str(tmp_path / "x.%04d.png")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run([str(program), "render", sequence.input, "-o", out, "--frames", "1-4",
                          "--choke", CHOKE, *LOCAL, "--mattrim", mattrim], capture_output=True,
                         text=True, timeout=RUN_SECONDS, env={**env, "PYTHONPATH": str(site)},
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    for f in range(1, 5):
        assert Path(out % f).read_bytes() == sequence.direct[f]
