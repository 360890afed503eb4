"""The farm's pure parts, without a cluster or mattrim: the command line it forwards, the
path map, the chunks, the reading of a plan, and the record and outputs it refuses."""

import json
import os
import signal
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "farm"))
from mattrim_farm import manifest, outputs, workers  # noqa: E402
from mattrim_farm import plan as plans  # noqa: E402
from mattrim_farm.chunks import chunk_size, chunks, describe, range_text  # noqa: E402
from mattrim_farm.errors import Failure, UsageError  # noqa: E402
from mattrim_farm.options import parse_args  # noqa: E402
from mattrim_farm.paths import map_path, map_word, parse_path_map  # noqa: E402

FARM = ["--local", "2"]

# (farm arguments, the `mattrim render` words every chunk gets but --frames)
FORWARDED = [
    # A keyed value starting with '-', a flag and an option the farm has never heard of.
    (["in.%03d.exr", "-o", "o.####.exr", "--choke", "-6@1,0@48", "--fill-colour",
      "--compression", "dwaa:45"],
     ["in.%03d.exr", "--choke", "-6@1,0@48", "--fill-colour", "--compression", "dwaa:45",
      "-o", "o.####.exr"]),
    # A plain negative value, options before IN, the attached forms of -o and of a value.
    (["--choke", "-6", "--view=matte", "in.exr", "-oout.exr"],
     ["--choke", "-6", "--view=matte", "in.exr", "-o", "out.exr"]),
    # After --, words the farm would take for its own go to mattrim; --threads is the
    # farm's, for --local's default, and reaches every chunk.
    (["in.exr", "--output=o.exr", "--threads", "3", "--", "--quiet", "--chunk", "9"],
     ["in.exr", "--quiet", "--chunk", "9", "-o", "o.exr", "--threads", "3"]),
]


@pytest.mark.parametrize("argv, words", FORWARDED)
def test_render_words_forwarded_unparsed_in_order(argv, words):
    args = parse_args(["render", *FARM, *argv])
    assert args.render_words() == words
    assert args.local == 2 and args.frames == "" and args.chunk == 0


def test_farm_options_are_the_farms():
    args = parse_args(["render", "in.exr", "-o", "o.exr", "--frames", "1-9x2", "--chunk", "3",
                       "--scheduler", "tcp://h:8786", "--retries", "0", "--overwrite", "-q",
                       "--path-map", "/a=/b", "--path-map", "/a/c=/d", "--mattrim", "/x/m"])
    assert (args.frames, args.chunk, args.scheduler, args.retries, args.overwrite, args.quiet,
            args.mattrim) == ("1-9x2", 3, "tcp://h:8786", 0, True, True, "/x/m")
    assert args.path_map == [("/a/c", "/d"), ("/a", "/b")]  # longest first
    assert args.render_words() == ["in.exr", "-o", "o.exr"]


BAD_ARGS = [
    (["--chunk", "0"], "--chunk 0: a chunk holds at least one frame"),
    (["--local", "0"], "--local 0: at least one worker"),
    (["--retries", "-1"], "--retries -1: cannot be negative"),
    (["--resume", "--overwrite"], "not allowed with argument --resume"),
    (["--path-map", "share=/b"], "--path-map 'share=/b': expected DRIVER_PREFIX=WORKER_PREFIX"),
    (["--path-map", "/a"], "--path-map '/a': expected DRIVER_PREFIX=WORKER_PREFIX"),
    (["--path-map", "/a=/b", "--path-map", "/a/=/c"], "a driver prefix is mapped twice"),
]


@pytest.mark.parametrize("more, text", BAD_ARGS)
def test_bad_farm_arguments(more, text):
    with pytest.raises(UsageError, match="^" if text[0] == "-" else "") as e:
        parse_args(["render", "in.exr", "-o", "o.exr", *FARM, *more])
    assert text in str(e.value)


def test_output_and_place_are_required():
    for argv in (["in.exr", *FARM], ["in.exr", "-o", "o.exr"]):
        with pytest.raises(UsageError):
            parse_args(["render", *argv])


MAP = parse_path_map(["/mnt/show=/show", "/mnt/show/plates=/fast/plates", "/home/me=/u/me"])
MAPPED = [
    ("/mnt/show/a/in.%04d.exr", "/show/a/in.%04d.exr"),
    ("/mnt/show", "/show"),
    ("/mnt/show/plates/p.exr", "/fast/plates/p.exr"),  # the longer prefix wins
    ("/mnt/showroom/x.exr", "/mnt/showroom/x.exr"),  # a prefix is whole folders
    ("/home/me", "/u/me"),
    ("relative/x.exr", "relative/x.exr"),  # read in the chunk's folder, mapped itself
    ("--plugin=/mnt/show/fx.lmx", "--plugin=/show/fx.lmx"),
    ("--choke=-6@1,0@48", "--choke=-6@1,0@48"),
    ("/mnt/show/a=b.exr", "/show/a=b.exr"),  # '=' in a path that is no option
]


@pytest.mark.parametrize("word, mapped", MAPPED)
def test_path_map(word, mapped):
    assert map_word(MAP, word) == mapped


def test_no_path_map_changes_nothing():
    assert map_path([], "/mnt/show/x") == "/mnt/show/x"


def expand(text):
    """--frames text as a list, written here apart from the farm's code."""
    span, _, step = text.partition("x")
    first, _, last = span.partition("-")
    return list(range(int(first), int(last or first) + 1, int(step or 1)))


CHUNKS = [
    # (frames to do, step, chunk size, the --frames of each chunk)
    (list(range(1, 11)), 1, 4, ["1-4", "5-8", "9-10"]),
    ([3, 5, 7, 9, 13, 15], 2, 3, ["3-7x2", "9", "13-15x2"]),  # a gap left by --resume
    ([7], 1, 4, ["7"]),
    ([0, 1, 2], 1, 1, ["0", "1", "2"]),
]


@pytest.mark.parametrize("todo, step, size, texts", CHUNKS)
def test_chunks_cover_the_frames_once(todo, step, size, texts):
    got = [range_text(c, step) for c in chunks(todo, step, size)]
    assert got == texts
    assert [f for t in got for f in expand(t)] == todo


def test_describe_joins_runs():
    assert describe([12, 7, 13, 14, 20], 1) == "7, 12-14, 20"


UHD = 3840 * 2160
SIZES = [
    # (frames' pixels, workers, frames a chunk)
    ([UHD] * 1000, 4, 24),  # 4K: about 24 frames, tens of seconds of work
    ([UHD] * 48, 2, 24),  # an even share each: the hand split
    ([UHD] * 48, 4, 12),
    ([UHD // 4] * 1000, 4, 96),  # HD: four times as many
    ([64 * 48] * 48, 2, 24),  # tiny frames: still an even share at most
    ([UHD * 16] * 10, 2, 1),  # 16K: one frame a chunk
    ([UHD], 3, 1),
]


@pytest.mark.parametrize("pixels, count, size", SIZES)
def test_chunk_size_by_work(pixels, count, size):
    assert chunk_size(pixels, count) == size


def frame_json(frame, **change):
    entry = {"frame": frame, "input": f"in.{frame:03d}.exr", "output": f"o.{frame:04d}.exr",
             "input_path": f"/abs/in.{frame:03d}.exr", "output_path": f"/abs/o.{frame:04d}.exr",
             "width": 64, "height": 48}
    entry.update(change)
    return entry


SETTINGS = {"choke": "0@1,5@9", "view": "final"}
VERSION = {"mattrim": "2.0", "effect": "Mattrim, v2.0"}


def plan_json(frames=(1, 3), **change):
    data = {"frames": [frame_json(f) for f in frames], "settings": SETTINGS,
            "version": VERSION, "ok": True}
    data.update(change)
    return json.dumps(data)


def test_plan_read():
    p = plans.read(0, plan_json(), "")
    assert [(f.frame, f.input_path, f.output_path, f.pixels) for f in p.frames] == [
        (1, "/abs/in.001.exr", "/abs/o.0001.exr", 3072), (3, "/abs/in.003.exr",
                                                          "/abs/o.0003.exr", 3072)]
    assert (p.step, p.settings, p.version) == (2, SETTINGS, VERSION)


REFUSED_PLANS = [
    # (status, stdout, stderr, the error, its line)
    (0, json.dumps({"ok": False, "error": "mattrim: /abs/in.002.exr: no such file (frame 2)",
                    "status": 1}), "", Failure, "/abs/in.002.exr: no such file (frame 2)"),
    (0, json.dumps({"ok": False, "error": "mattrim: -o 'x.png': a range of frames needs an OUT "
                    "pattern", "status": 2}), "", UsageError,
     "-o 'x.png': a range of frames needs an OUT pattern"),
    (2, "", "mattrim: --frames '9-2': the range runs backwards\n", UsageError,
     "--frames '9-2': the range runs backwards"),
    (1, "", "", Failure, "mattrim --plan exited with status 1"),
    (0, "not json", "", Failure, "printed no plan this farm reads"),
    (0, plan_json(frames=()), "", Failure, "a plan without frames"),
    (0, plan_json(version={"mattrim": "2.0"}), "", Failure, "KeyError"),
    (0, json.dumps({"ok": True, "frames": [frame_json(1, width="64")], "settings": {},
                    "version": VERSION}), "", Failure, "'64' is no whole number"),
    (0, json.dumps({"ok": False, "error": "x", "status": 7}), "", Failure,
     "a refusal needs its line and status"),
]


@pytest.mark.parametrize("status, stdout, stderr, error, line", REFUSED_PLANS)
def test_plan_refusals_are_one_line(status, stdout, stderr, error, line):
    with pytest.raises(error) as e:
        plans.read(status, stdout, stderr)
    assert line in str(e.value) and "\n" not in str(e.value)
    assert not str(e.value).startswith("mattrim: ")


def test_worker_problems():
    driver = plans.read(0, plan_json(), "")
    ok = {"problems": [], "plan": (0, plan_json(), "")}
    older = {"problems": [], "plan": (0, plan_json(version={"mattrim": "1.9",
                                                          "effect": "Mattrim, v1.9"}), "")}
    refused = {"problems": [], "plan": (0, json.dumps(
        {"ok": False, "error": "mattrim: /show/in.001.exr: no such file", "status": 1}), "")}
    assert workers.problems(ok, driver) == []
    assert workers.problems(older, driver) == [
        "has mattrim 1.9 with effect Mattrim, v1.9, the driver mattrim 2.0 with effect "
        "Mattrim, v2.0"]
    assert workers.problems(refused, driver) == ["/show/in.001.exr: no such file"]
    assert workers.problems({"problems": ["no 'mattrim' on PATH"], "plan": None}, driver) == [
        "no 'mattrim' on PATH"]


def no_hang(seconds=5):
    """A test that would block opening a FIFO fails instead of hanging."""
    def alarm(*_):
        raise AssertionError("blocked")
    signal.signal(signal.SIGALRM, alarm)
    signal.alarm(seconds)


@pytest.fixture
def folder_plan(tmp_path):
    frames = [plans.Frame(f, str(tmp_path / f"in.{f}"), str(tmp_path / f"o.{f:04d}.exr"), 1)
              for f in (1, 2, 3)]
    return plans.Plan(frames, SETTINGS, VERSION)


def test_identity_of_a_fifo_or_nothing_is_none(tmp_path):
    no_hang()
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "file").write_bytes(b"12345")
    try:
        assert outputs.identity(str(tmp_path / "fifo")) is None
        assert outputs.identity(str(tmp_path / "nothing")) is None
        st = os.stat(tmp_path / "file")
        assert outputs.identity(str(tmp_path / "file")) == [st.st_ino, 5, st.st_mtime_ns]
    finally:
        signal.alarm(0)


EXISTING = [
    # (what is at frame 2's output, at the record, flags, the error and its text; None: fine)
    ("", "", {}, None),
    ("file", "", {}, "-o 'o.####.exr': 1 of 3 frames exist (2); --resume renders"),
    ("", "file", {}, "-o 'o.####.exr': the record of an earlier run; --resume"),
    ("file", "file", {}, "1 of 3 frames exist (2) and the record of an earlier run"),
    ("file", "file", {"resume": True}, None),
    ("file", "", {"overwrite": True}, None),
    ("fifo", "", {"overwrite": True}, "o.0002.exr: exists and is not a regular file"),
    ("", "fifo", {"resume": True}, "o.####.exr.farm.json: exists and is not a regular file"),
    ("dir", "", {}, "o.0002.exr: exists and is not a regular file"),
]


NO_FLAGS = {"resume": False, "overwrite": False}


def make(path, kind):
    if kind == "file":
        path.write_text("x")
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "dir":
        path.mkdir()


@pytest.mark.parametrize("at_output, at_record, flags, text", EXISTING)
def test_earlier_outputs_refused(at_output, at_record, flags, text, folder_plan, tmp_path):
    make(tmp_path / "o.0002.exr", at_output)
    record = tmp_path / "o.####.exr.farm.json"
    make(record, at_record)
    no_hang()
    try:
        if text is None:
            outputs.check(folder_plan, "o.####.exr", str(record), **{**NO_FLAGS, **flags})
            return
        with pytest.raises((UsageError, Failure)) as e:
            outputs.check(folder_plan, "o.####.exr", str(record), **{**NO_FLAGS, **flags})
        assert text in str(e.value)
    finally:
        signal.alarm(0)


def test_record_round_trip(folder_plan, tmp_path):
    path = str(tmp_path / "o.####.exr.farm.json")
    run = manifest.start(path, SETTINGS)
    manifest.save(run)
    (tmp_path / "o.0002.exr").write_text("frame")
    file = outputs.identity(str(tmp_path / "o.0002.exr"))
    chunk = {"frames": "1-3", "worker": "tcp://w:1", "host": "h", "messages": ["mattrim: note: x"]}
    manifest.record(run, chunk, {2: file}, {2: folder_plan.frames[1].input_path})
    manifest.save(run)
    again = manifest.resume(path, SETTINGS, folder_plan.frames)
    assert again.run == run.run and again.chunks == [chunk]
    assert again.frames[2] == {"file": file, "input": folder_plan.frames[1].input_path,
                               "worker": "tcp://w:1", "host": "h", "chunk": 0}
    assert manifest.missing(again, folder_plan.frames) == [1, 3]
    (tmp_path / "o.0002.exr").write_text("another frame")  # replaced behind the record's back
    assert manifest.missing(again, folder_plan.frames) == [1, 2, 3]
    with pytest.raises(UsageError, match="other render settings"):
        manifest.resume(path, {**SETTINGS, "view": "matte"}, folder_plan.frames)
    moved = [plans.Frame(2, "/elsewhere/in.2", folder_plan.frames[1].output_path, 1)]
    with pytest.raises(UsageError, match="has frame 2 from .*in.2, not /elsewhere/in.2"):
        manifest.resume(path, SETTINGS, moved)


GOOD = {"run": "r", "settings": SETTINGS, "chunks": [],
        "frames": {"2": {"file": [1, 2, 3], "input": "/in.2", "worker": "w", "host": "h",
                         "chunk": 0}}}
DAMAGED = [
    # (the record's bytes, what the one line says)
    (b"{\"run\": ", "damaged (JSONDecodeError)"),
    (b"[" * 100000 + b"]" * 100000, "damaged (RecursionError)"),
    (b"\xff\xfe{}", "damaged (UnicodeDecodeError)"),
    (b"[]", "the record: expected a JSON object"),
    (json.dumps({**GOOD, "frames": None}).encode(), "frames: expected a JSON object"),
    (json.dumps({k: v for k, v in GOOD.items() if k != "chunks"}).encode(), "no 'chunks'"),
    (json.dumps({**GOOD, "frames": {"x": {}}}).encode(), "frame 'x': expected a frame number"),
    (json.dumps({**GOOD, "frames": {"2": {"file": "abc", "input": "/in.2"}}}).encode(),
     "frame 2's file: expected a JSON list"),
    (json.dumps({**GOOD, "frames": {"2": {"file": [1, 2], "input": "/in.2"}}}).encode(),
     "frame 2's file: expected inode, size and time"),
    (json.dumps({**GOOD, "frames": {"2": {"file": [1, 2, 3]}}}).encode(), "no 'input'"),
    # A record of the farm before it asked mattrim for its plan.
    (json.dumps({"run": "r", "settings": {"input": "/in", "render": [], "extra": []},
                 "frames": {"2": [1, 2, 3]}}).encode(), "not a run's record this farm reads"),
]


@pytest.mark.parametrize("data, text", DAMAGED, ids=[t for _, t in DAMAGED])
def test_damaged_record_is_one_line(data, text, folder_plan, tmp_path):
    path = tmp_path / "o.####.exr.farm.json"
    path.write_bytes(data)
    with pytest.raises(Failure) as e:
        manifest.resume(str(path), SETTINGS, folder_plan.frames)
    line = str(e.value)
    assert line.startswith(str(path) + ": ") and text in line and "\n" not in line
    assert len(line) < 300


def test_record_that_is_no_file(tmp_path, folder_plan):
    no_hang()
    os.mkfifo(tmp_path / "fifo")
    try:
        for name, text in (("fifo", "exists and is not a regular file"),
                           ("nothing", "--resume: no earlier run to resume")):
            with pytest.raises((Failure, UsageError), match=text):
                manifest.resume(str(tmp_path / name), SETTINGS, folder_plan.frames)
    finally:
        signal.alarm(0)
