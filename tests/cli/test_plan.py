"""mattrim render --plan against what it describes: its verdict against the line and
exit status of the same render run for real, its paths against where the system
resolves them and where render writes, its sizes against the files' own headers,
and its JSON read by Python's json module, names given back by os.fsencode."""

import json
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "farm"))
from png import disc_frame, write_png  # noqa: E402

MATTRIM = os.environ["MATTRIM"]
SAMPLE = HERE.parent / "data" / "sample.png"


def run(folder, *args):
    return subprocess.run([MATTRIM, *args], cwd=folder, capture_output=True)


def plan(folder, *args):
    done = run(folder, "render", *args, "--plan")
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    return json.loads(done.stdout)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return struct.unpack(">II", header[16:24])


def frames(folder, name, sizes):
    """Frames 1.. of NAME.%04d.png (NAME as bytes), each of its own size."""
    for frame, (width, height) in enumerate(sizes, 1):
        write_png(os.path.join(os.fsencode(folder), name + b".%04d.png" % frame), width, height,
                  disc_frame(frame, width, height))


def test_a_sequence_lists_every_frame_with_its_paths_and_size(tmp_path):
    frames(tmp_path, b"in", [(64, 48), (40, 30), (64, 48)])
    (tmp_path / "out").mkdir()
    got = plan(tmp_path, "in.%04d.png", "-o", "out/o.####.png", "--frames", "1-3", "--choke",
               "2@1,-3@3")
    assert got["ok"] is True and "error" not in got
    assert [f["frame"] for f in got["frames"]] == [1, 2, 3]
    for f in got["frames"]:
        name = "in.%04d.png" % f["frame"]
        assert f["input"] == name
        assert f["output"] == "out/o.%04d.png" % f["frame"]
        assert f["input_path"] == os.path.realpath(tmp_path / name)
        assert f["output_path"] == os.path.join(os.path.realpath(tmp_path / "out"),
                                                "o.%04d.png" % f["frame"])
        assert (f["width"], f["height"]) == png_size(tmp_path / name)
    assert got["settings"]["choke"] == {"keys": [{"frame": 1, "value": 2},
                                                 {"frame": 3, "value": -3}]}
    assert os.listdir(tmp_path / "out") == [], "a plan writes nothing"


def test_version_is_what_version_says(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "in.png")
    got = plan(tmp_path, "in.png", "-o", "out.png")["version"]
    command, effect = run(tmp_path, "--version").stdout.decode().splitlines()
    assert command == "mattrim " + got["mattrim"]
    assert effect.startswith("effect " + got["effect"] + " (")


# Words that mean the same settings give the same settings.
@pytest.mark.parametrize("one, other", [
    (["--choke", "5"], ["--choke", "+5.0"]),
    (["--choke", "10@1,0@5"], ["--choke", "0@5,10.0@1"]),
    (["--fps", "25"], ["--fps", "25.000"]),
    (["--region", "1,2,30,40"], ["--region", "+1,2,30,+40"]),
])
def test_settings_are_values_not_words(tmp_path, one, other):
    shutil.copy(SAMPLE, tmp_path / "in.png")
    common = ["in.png", "-o", "out.png"]
    first = plan(tmp_path, *common, *one)["settings"]
    assert first == plan(tmp_path, *common, *other)["settings"]
    assert first != plan(tmp_path, *common)["settings"]


def test_the_settings_name_what_decides_the_pixels(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "in.png")
    got = plan(tmp_path, "in.png", "-o", "out.exr", "--view", "matte", "--edge", "transparent",
               "--fill-colour", "--downsample", "1/2,2/3", "--depth", "16", "--compression",
               "piz", "--threads", "3", "--quiet", "--max-memory", "1G")["settings"]
    assert got == {
        "choke": {"value": 0}, "view": "matte", "edge": "transparent", "fill_colour": True,
        "downsample": {"x": [1, 2], "y": [2, 3]}, "region": None, "fps": 24, "depth": 16,
        "compression": "piz", "effect": os.path.realpath(Path(MATTRIM).parent / "Mattrim.lmx"),
    }


def test_the_output_folder_is_where_the_system_takes_it(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "in.png")
    (tmp_path / "real" / "shot").mkdir(parents=True)
    (tmp_path / "real" / "comp").mkdir()
    os.symlink(tmp_path / "real" / "shot", tmp_path / "link")
    os.symlink(tmp_path / "in.png", tmp_path / "alias.png")
    got = plan(tmp_path, "alias.png", "-o", "link/../comp/out.png")["frames"][0]
    assert got["input_path"] == os.path.realpath(tmp_path / "in.png")
    assert got["output_path"] == os.path.realpath(tmp_path / "real" / "comp") + "/out.png"
    assert run(tmp_path, "render", "alias.png", "-o", "link/../comp/out.png").returncode == 0
    assert os.path.isfile(got["output_path"])


# Names as bytes: what is not UTF-8 comes back through os.fsencode, the rest as it is.
@pytest.mark.parametrize("name", [
    b"plain", "caf\u00e9 \u5f71".encode(), b"latin1 \xe9t\xe9", b"cut \xe5\xbd", b"quote \" and \\",
    b"tab\tand\nnewline", b"\xed\xa0\x80 surrogate", b"\xc0\xaf overlong", b"\xf4\x90\x80\x80 past",
])
def test_file_names_come_back_byte_for_byte(tmp_path, name):
    frames(tmp_path, name, [(16, 8)])
    output = b"o " + name + b".%04d.png"
    done = subprocess.run([MATTRIM, "render", name + b".%04d.png", "-o", output, "--frames", "1",
                           "--plan"], cwd=tmp_path, capture_output=True)
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert got["ok"] is True, got
    frame = got["frames"][0]
    assert os.fsencode(frame["input"]) == name + b".0001.png"
    assert os.fsencode(frame["output"]) == b"o " + name + b".0001.png"
    assert os.fsencode(frame["input_path"]) == os.path.realpath(os.fsencode(tmp_path) + b"/" + name +
                                                                b".0001.png")


def spoil_frame_2(folder):
    (folder / "in.0002.png").write_bytes(b"\x89PNG\r\n")


def over_the_limit_frame_2(folder):
    write_png(folder / "in.0002.png", 900, 900, [(1, 2, 3, 4)] * 810000)


def lose_frame_3(folder):
    (folder / "in.0003.png").unlink()


SEQUENCE = ["in.%04d.png", "-o", "o.%04d.png", "--frames", "1-3"]

# A render that fails, its arguments, and what is done to three 64x48 frames first.
FAILURES = [
    ("pattern_without_frames", [], ["in.%04d.png", "-o", "o.%04d.png"]),
    ("range_into_one_file", [], ["in.%04d.png", "-o", "o.png", "--frames", "1-3"]),
    ("output_format_unknown", [], ["in.%04d.png", "-o", "o.%04d.xyz", "--frames", "1-3"]),
    ("compression_not_of_png", [], [*SEQUENCE, "--compression", "piz"]),
    ("missing_frame", [lose_frame_3], SEQUENCE),
    ("output_overwrites_an_input", [], ["in.%04d.png", "-o", "in.%04d.png", "--frames", "1-3"]),
    ("output_folder_missing", [], ["in.%04d.png", "-o", "none/o.%04d.png", "--frames", "1-3"]),
    ("plugin_missing", [], [*SEQUENCE, "--plugin", "none.lmx"]),
    ("choke_outside_the_range", [], [*SEQUENCE, "--choke", "1@1,500@3"]),
    ("frame_not_an_image", [spoil_frame_2], SEQUENCE),
    ("frame_over_the_memory_limit", [over_the_limit_frame_2], [*SEQUENCE, "--max-memory", "20M"]),
    ("frame_over_the_pixel_limit", [over_the_limit_frame_2], [*SEQUENCE, "--max-pixels", "5000"]),
    ("region_outside_a_frame", [], [*SEQUENCE, "--region", "10,10,60,49"]),
]


@pytest.mark.parametrize("case, spoil, args", FAILURES, ids=[c[0] for c in FAILURES])
def test_the_verdict_is_what_render_ends_with(tmp_path, case, spoil, args):
    frames(tmp_path, b"in", [(64, 48)] * 3)
    for step in spoil:
        step(tmp_path)
    got = plan(tmp_path, *args)
    rendered = run(tmp_path, "render", *args, "--quiet")
    assert rendered.returncode in (1, 2)
    assert got["ok"] is False
    assert got["status"] == rendered.returncode
    assert got["error"] == rendered.stderr.decode().splitlines()[-1]


def test_an_option_the_plan_cannot_start_from_is_bad_usage(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "in.png")
    done = run(tmp_path, "render", "in.png", "-o", "out.png", "--fps", "fast", "--plan")
    assert done.returncode == 2
    assert done.stdout == b""
    assert done.stderr == b"mattrim: --fps 'fast': expected frames per second from 0.001 to 1000\n"
