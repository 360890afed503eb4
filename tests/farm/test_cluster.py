"""The farm against a real Dask scheduler and workers on loopback: frames equal to
`mattrim render` run directly, what a log and the record say, a worker killed mid-run,
Ctrl-C, failing workers and --resume, workers with another mattrim or another view of
the share."""

import json
import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (CHOKE, FRAMES, RUN_SECONDS, farm_command, farm_env, record_of,
                      run_farm)
from png import write_sequence


def out_pattern(cluster):
    (cluster.folder / "out").mkdir()
    return str(cluster.folder / "out" / "x.%04d.png")


def rendered_by(cluster, name):
    return {f for w, a, b in cluster.chunks() if w == name for f in range(a, b + 1)}


def check_frames(sequence, out, frames=FRAMES):
    """Each frame whole and equal to the direct render; nothing else but the run's record
    in the folder (no temporary file)."""
    for f in frames:
        assert Path(out % f).read_bytes() == sequence.direct[f], f"frame {f}"
    names = sorted(os.listdir(os.path.dirname(out)))
    assert names == sorted([os.path.basename(out % f) for f in frames] +
                           [os.path.basename(out) + ".farm.json"])


def on_disk(out):
    return {f for f in FRAMES if os.path.exists(out % f)}


def farm(cluster, sequence, out, *more, timeout=RUN_SECONDS):
    return run_farm(sequence.input, "-o", out, "--frames", "1-48", "--choke", CHOKE,
                    "--scheduler", cluster.address, *more, timeout=timeout)


def test_two_workers_render_what_mattrim_renders(cluster, sequence):
    cluster.add_worker("a")
    cluster.add_worker("b")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--chunk", "5")
    assert run.returncode == 0, run.stderr
    check_frames(sequence, out)
    # Chunks of 5 from frame 1, shared by both workers.
    starts = sorted(a for _, a, _ in cluster.chunks())
    assert starts == list(range(1, 49, 5))
    assert rendered_by(cluster, "a") and rendered_by(cluster, "b")

    # Standard error is no terminal: a line to start, one for each chunk, one to end.
    lines = run.stderr.splitlines()
    assert lines.pop(0).startswith("mattrim-farm: dashboard http://127.0.0.1:")
    assert lines[0] == "mattrim-farm: 48 frames in 10 chunks of up to 5, on 2 workers"
    assert len(lines) == 12
    host = socket.gethostname()
    names = {f"{address} ({host})": name for name, address in addresses.items()}
    done = 0
    for line in lines[1:-1]:
        head, _, tail = line.partition("; ")
        frames, by = head.removeprefix("mattrim-farm: frames ").split(" by worker ")
        worker, seconds = by.rsplit(" in ", 1)
        first, last = map(int, frames.split("-"))
        assert (names[worker], first, last) in cluster.chunks()
        done += last - first + 1
        assert tail.startswith(f"{done} of 48 frames, 0:00:")
    assert lines[-1].startswith("mattrim-farm: done: 48 frames rendered in 0:00:")
    assert lines[-1].endswith(f"on 2 workers; all 48 frames recorded in {out}.farm.json")

    # The record: each frame's file, input, worker, host and chunk; each chunk's time.
    record = record_of(out)
    assert sorted(map(int, record["frames"])) == list(FRAMES)
    for frame, entry in record["frames"].items():
        st = os.stat(out % int(frame))
        assert entry["file"] == [st.st_ino, st.st_size, st.st_mtime_ns]
        assert entry["input"] == os.path.realpath(sequence.input % int(frame))
        chunk = record["chunks"][entry["chunk"]]
        first, last = map(int, chunk["frames"].split("-"))
        assert first <= int(frame) <= last
        assert (names[f"{entry['worker']} ({host})"], first, last) in cluster.chunks()
        assert entry["host"] == chunk["host"] == host
        assert chunk["seconds"] > 0 and chunk["started"].endswith("+00:00")
        assert chunk["status"] == 0 and chunk["messages"] == []


@pytest.fixture(scope="module")
def opaque(tmp_path_factory):
    """Twelve frames without alpha: mattrim notes that once for each run."""
    folder = tmp_path_factory.mktemp("opaque")
    write_sequence(str(folder / "in.%04d.png"), range(1, 13), alpha=False)
    return str(folder / "in.%04d.png")


def test_mattrims_messages_kept_per_chunk(cluster, opaque, mattrim):
    cluster.add_worker("a")
    cluster.add_worker("b")
    cluster.workers(2)
    out = out_pattern(cluster)
    run = run_farm(opaque, "-o", out, "--frames", "1-12", "--scheduler", cluster.address)
    assert run.returncode == 0, run.stderr
    # No --chunk: twelve small frames are an even share for each of the two workers.
    assert sorted(a for _, a, _ in cluster.chunks()) == [1, 7]
    assert run.stderr.splitlines()[1] == ("mattrim-farm: 12 frames in 2 chunks of up to 6, "
                                          "on 2 workers")
    # Each chunk's lines as `mattrim render` of its frames prints them (the note names
    # the first frame its reading found, which frame that is may vary).
    def frame_free(lines):
        return [re.sub(r"\.\d{4}\.png", ".####.png", line) for line in lines]

    for chunk in record_of(out)["chunks"]:
        direct = subprocess.run([mattrim, "render", opaque, "-o",
                                 str(cluster.folder / "d.%04d.png"), "--frames", chunk["frames"],
                                 "--quiet"], capture_output=True, text=True, timeout=RUN_SECONDS)
        assert frame_free(chunk["messages"]) == frame_free(direct.stderr.splitlines())
        assert chunk["messages"][0].endswith("has no alpha; taken as fully opaque")
        first, last = map(int, chunk["frames"].split("-"))
        assert first <= int(re.search(r"\.(\d{4})\.png", chunk["messages"][0])[1]) <= last
    # On the console the note is said once, for the first chunk to report it.
    notes = [line for line in run.stderr.splitlines() if "note:" in line]
    assert len(notes) == 1 and notes[0].endswith("has no alpha; taken as fully opaque")


class Driver:
    """The farm run in the background, while a test breaks the cluster under it."""

    def __init__(self, cluster, sequence, out, *more):
        self.process = subprocess.Popen(
            farm_command(sequence.input, "-o", out, "--frames", "1-48", "--choke", CHOKE,
                         "--scheduler", cluster.address, *more),
            env=farm_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.deadline = time.monotonic() + RUN_SECONDS

    def until(self, condition):
        while not condition():
            assert time.monotonic() < self.deadline and self.process.poll() is None
            time.sleep(0.02)

    def finish(self):
        _, stderr = self.process.communicate(timeout=RUN_SECONDS)
        return self.process.returncode, stderr

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def test_killed_worker_chunk_is_rendered_again(cluster, sequence):
    victim = cluster.add_worker("a", hold=30)  # holds each chunk's result: killed holding one
    cluster.add_worker("b")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    with Driver(cluster, sequence, out, "--chunk", "3") as driver:
        driver.until(lambda: rendered_by(cluster, "a"))
        held = next(c for c in cluster.chunks() if c[0] == "a")
        # Its frames are written when the worker goes, but not reported.
        driver.until(lambda: all(os.path.exists(out % f) for f in range(held[1], held[2] + 1)))
        victim.send_signal(signal.SIGKILL)
        status, stderr = driver.finish()
    assert status == 0, stderr
    assert ("b", held[1], held[2]) in cluster.chunks()
    assert rendered_by(cluster, "a") == set(range(held[1], held[2] + 1))
    check_frames(sequence, out)
    assert f"mattrim-farm: worker {addresses['a']} left the cluster" in stderr.splitlines()


def test_workers_joining_mid_run_are_checked_first(cluster, sequence):
    """The only worker dies holding its chunks; of the two that joined meanwhile, the one
    with another mattrim gets none of them, the other renders them all."""
    victim = cluster.add_worker("a", hold=30)
    cluster.workers(1)
    out = out_pattern(cluster)
    with Driver(cluster, sequence, out, "--chunk", "8") as driver:
        driver.until(lambda: rendered_by(cluster, "a"))
        cluster.add_worker("b", version="1.9")
        cluster.add_worker("c")
        addresses = cluster.workers(3)
        victim.send_signal(signal.SIGKILL)
        status, stderr = driver.finish()
    assert status == 0, stderr
    assert rendered_by(cluster, "b") == set()
    assert rendered_by(cluster, "c") == set(FRAMES)
    check_frames(sequence, out)
    lines = stderr.splitlines()
    assert any(line.startswith(f"mattrim-farm: worker {addresses['b']} (") and
               "has mattrim 1.9" in line for line in lines), stderr


def children(process):
    """The processes a worker has started and not yet reaped."""
    found = []
    for task in Path(f"/proc/{process.pid}/task").iterdir():
        found += (task / "children").read_text().split()
    return found


@pytest.mark.parametrize("stop, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)],
                         ids=["Ctrl-C", "SIGTERM of a job queue"])
def test_stopped_driver_stops_the_renders_and_resume_renders_the_rest(stop, status, cluster,
                                                                      sequence):
    """Stopped while every chunk is still running: nothing renders on, the record (there
    from the start) holds exactly the frames written, --resume does the rest."""
    workers = [cluster.add_worker(name, slow=0.3) for name in ("a", "b")]
    cluster.workers(2)
    out = out_pattern(cluster)
    with Driver(cluster, sequence, out) as driver:  # two chunks of 24: neither ends first
        driver.until(lambda: len(on_disk(out)) >= 4)
        driver.process.send_signal(stop)
        got, stderr = driver.finish()
    assert got == status, stderr
    assert stderr.splitlines()[-1] == ("mattrim-farm: interrupted; --resume renders the frames "
                                       "not done")
    assert all(children(w) == [] for w in workers)
    written = on_disk(out)
    time.sleep(1.5)  # five frames' time
    assert on_disk(out) == written and 4 <= len(written) < 48
    record = record_of(out)
    assert {int(f) for f in record["frames"]} == written
    for frame, entry in record["frames"].items():
        st = os.stat(out % int(frame))
        assert entry["file"] == [st.st_ino, st.st_size, st.st_mtime_ns]

    cluster.log.write_text("")
    run = farm(cluster, sequence, out, "--resume")
    assert run.returncode == 0, run.stderr
    assert {f for _, a, b in cluster.chunks() for f in range(a, b + 1)} == set(FRAMES) - written
    check_frames(sequence, out)


def test_lost_scheduler_one_line(cluster, sequence):
    cluster.add_worker("a", hold=30)
    cluster.workers(1)
    out = out_pattern(cluster)
    with Driver(cluster, sequence, out, "--quiet") as driver:
        driver.until(lambda: cluster.chunks())
        cluster.processes[0].send_signal(signal.SIGKILL)  # the scheduler
        status, stderr = driver.finish()
    assert status == 1, stderr
    assert stderr.splitlines() == [f"mattrim-farm: lost the scheduler at {cluster.address}; "
                                   "the frames done are recorded, --resume renders the rest"]


def test_failed_frame_named_then_resumed(cluster, sequence):
    fault = cluster.folder / "fault"
    fault.write_text("7")
    cluster.add_worker("a", fault_file=fault)
    cluster.add_worker("b", fault_file=fault)
    cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--chunk", "4", "--quiet")
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert f"{sequence.input % 7}: cannot read the image (injected fault)" in lines[0]
    assert "frames 5-8" in lines[0]
    assert lines[-1] == ("mattrim-farm: 2 of 48 frames missing: 7-8 "
                         "(--resume renders only these)")
    # Its unrendered frames were tried on the other worker, then once more (two retries).
    tries = [c for c in cluster.chunks() if c[1] <= 7 <= c[2]]
    assert [c[1:] for c in tries] == [(5, 8), (7, 8), (7, 8)]
    assert tries[0][0] != tries[1][0]
    kept = [f for f in FRAMES if f not in (7, 8)]
    check_frames(sequence, out, kept)
    before = {f: os.stat(out % f) for f in kept}
    # Every try is in the record, with mattrim's line.
    failed = [c for c in record_of(out)["chunks"] if c["status"]]
    assert [c["frames"] for c in failed] == ["5-8", "7-8", "7-8"]
    assert all("(injected fault)" in c["messages"][-1] for c in failed)

    fault.unlink()
    cluster.log.write_text("")
    run = farm(cluster, sequence, out, "--resume")
    assert run.returncode == 0, run.stderr
    assert {f for _, a, b in cluster.chunks() for f in range(a, b + 1)} == {7, 8}
    check_frames(sequence, out)
    for f in kept:
        now = os.stat(out % f)
        assert (now.st_ino, now.st_mtime_ns) == (before[f].st_ino, before[f].st_mtime_ns)


def test_failing_worker_chunks_go_to_the_other(cluster, sequence):
    full = "/farm/out/x.0001.png: cannot write: No space left on device"
    cluster.add_worker("a", fail=full)
    cluster.add_worker("b")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--chunk", "4", "--quiet")
    assert run.returncode == 0, run.stderr
    check_frames(sequence, out)
    tried_on_a = rendered_by(cluster, "a")
    assert tried_on_a, "the failing worker took no chunk"
    assert rendered_by(cluster, "b") == set(FRAMES)
    first = run.stderr.splitlines()[0]
    assert first.startswith(f"mattrim-farm: worker {addresses['a']} (")
    assert first.endswith(f"mattrim: {full}")


def test_worker_without_mattrim_is_named_and_left_out(cluster, sequence):
    cluster.add_worker("a", has_mattrim=False)
    cluster.add_worker("b")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--quiet")
    assert run.returncode == 0, run.stderr
    assert run.stderr.splitlines() == [
        f"mattrim-farm: worker {addresses['a']} ({socket.gethostname()}): "
        "no 'mattrim' on PATH (give its path with --mattrim)"]
    assert rendered_by(cluster, "b") == set(FRAMES)
    check_frames(sequence, out)


def test_worker_with_another_mattrim_gets_no_work(cluster, sequence, mattrim):
    cluster.add_worker("a")
    cluster.add_worker("b", version="1.9")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--quiet", "--chunk", "4")
    assert run.returncode == 0, run.stderr
    ours = json.loads(subprocess.run([mattrim, "render", sequence.input, "-o", out, "--frames",
                                      "1", "--plan"], capture_output=True, text=True).stdout)
    version, effect = ours["version"]["mattrim"], ours["version"]["effect"]
    assert run.stderr.splitlines() == [
        f"mattrim-farm: worker {addresses['b']} ({socket.gethostname()}): has mattrim 1.9 with "
        f"effect {effect}, the driver mattrim {version} with effect {effect}"]
    assert rendered_by(cluster, "b") == set()
    assert rendered_by(cluster, "a") == set(FRAMES)
    check_frames(sequence, out)


# (case, what worker a cannot see, what worker b cannot see, --path-map: which workers render)
VIEWS = [
    ("a worker without the driver's path", "driver", "", False, {"b"}),
    ("both mapped", "driver", "driver", True, {"a", "b"}),
]


@pytest.mark.parametrize("case, hide_a, hide_b, mapped, rendering", VIEWS,
                         ids=[v[0] for v in VIEWS])
def test_path_map_checked_per_worker(case, hide_a, hide_b, mapped, rendering, cluster, sequence):
    """The share is `driver` to the driver and `worker` to the workers; a worker that
    cannot see `driver` refuses every word under it."""
    share = cluster.folder / "share"
    (share / "out").mkdir(parents=True)
    os.symlink(Path(sequence.input).parent, share / "in")
    for view in ("driver", "worker"):
        os.symlink(share, cluster.folder / view)
    driver = str(cluster.folder / "driver")
    hide = {"": {}, "driver": {"hide": driver}}
    cluster.add_worker("a", **hide[hide_a])
    cluster.add_worker("b", **hide[hide_b])
    addresses = cluster.workers(2)
    out = f"{driver}/out/x.%04d.png"
    more = ["--path-map", f"{driver}={cluster.folder / 'worker'}"] if mapped else []
    run = run_farm(f"{driver}/in/{os.path.basename(sequence.input)}", "-o", out, "--frames",
                   "1-48", "--choke", CHOKE, "--scheduler", cluster.address, "--quiet", *more)
    assert run.returncode == 0, run.stderr
    assert {name for name in "ab" if rendered_by(cluster, name)} == rendering
    refused = [f"mattrim-farm: worker {addresses[n]} ({socket.gethostname()}): {driver}/in/"
               f"in.%04d.png: no such file" for n in "ab" if n not in rendering]
    assert run.stderr.splitlines() == refused
    check_frames(sequence, str(share / "out" / "x.%04d.png"))


def test_path_map_to_a_folder_no_worker_has(cluster, sequence):
    cluster.add_worker("a")
    cluster.add_worker("b")
    addresses = cluster.workers(2)
    out = out_pattern(cluster)
    folder = os.path.dirname(out)
    run = farm(cluster, sequence, out, "--path-map", f"{folder}=/nowhere/out")
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    for name in "ab":
        prefix = f"mattrim-farm: worker {addresses[name]} ({socket.gethostname()}): "
        assert any(line.startswith(prefix) and "/nowhere/out" in line for line in lines), lines
    assert lines[-1] == "mattrim-farm: no worker can render; see the lines above"
    assert os.listdir(folder) == []


def test_no_scheduler_listening(sequence, tmp_path, dask_program):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]  # free once closed
    out = str(tmp_path / "x.%04d.png")
    run = run_farm(sequence.input, "-o", out, "--frames", "1-48",
                   "--scheduler", f"tcp://127.0.0.1:{port}", timeout=10)
    assert run.returncode == 1
    assert run.stderr.splitlines() == [
        f"mattrim-farm: no Dask scheduler answers at tcp://127.0.0.1:{port}: Connection refused"]
    assert os.listdir(tmp_path) == []
