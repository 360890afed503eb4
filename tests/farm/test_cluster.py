"""The farm against a real Dask scheduler and workers on loopback: frames equal to
`mattrim render` run directly, a worker killed mid-run, failing workers and --resume."""

import os
import signal
import socket
import subprocess
import time
from pathlib import Path

from conftest import CHOKE, FRAMES, RUN_SECONDS, farm_command, farm_env, run_farm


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


def farm(cluster, sequence, out, *more, timeout=RUN_SECONDS):
    return run_farm(sequence.input, "-o", out, "--frames", "1-48", "--choke", CHOKE,
                    "--scheduler", cluster.address, *more, timeout=timeout)


def test_two_workers_render_what_mattrim_renders(cluster, sequence):
    cluster.add_worker("a")
    cluster.add_worker("b")
    cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--chunk", "5")
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    check_frames(sequence, out)
    # Chunks of 5 from frame 1, shared by both workers.
    starts = sorted(a for _, a, _ in cluster.chunks())
    assert starts == list(range(1, 49, 5))
    assert rendered_by(cluster, "a") and rendered_by(cluster, "b")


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
    cluster.workers(2)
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


def test_lost_scheduler_one_line(cluster, sequence):
    cluster.add_worker("a", hold=30)
    cluster.workers(1)
    out = out_pattern(cluster)
    with Driver(cluster, sequence, out) as driver:
        driver.until(lambda: cluster.chunks())
        cluster.processes[0].send_signal(signal.SIGKILL)  # the scheduler
        status, stderr = driver.finish()
    assert status == 1
    assert stderr.splitlines() == [f"mattrim-farm: lost the scheduler at {cluster.address}; "
                                   "the frames done are recorded, --resume renders the rest"]


def test_failed_frame_named_then_resumed(cluster, sequence):
    fault = cluster.folder / "fault"
    fault.write_text("7")
    cluster.add_worker("a", fault_file=fault)
    cluster.add_worker("b", fault_file=fault)
    cluster.workers(2)
    out = out_pattern(cluster)
    run = farm(cluster, sequence, out, "--chunk", "4")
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

    fault.unlink()
    cluster.log.write_text("")
    run = farm(cluster, sequence, out, "--resume")
    assert run.returncode == 0, run.stderr
    assert [c[1:] for c in cluster.chunks()] == [(7, 8)]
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
    run = farm(cluster, sequence, out, "--chunk", "4")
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
    run = farm(cluster, sequence, out)
    assert run.returncode == 0, run.stderr
    assert run.stderr.splitlines() == [
        f"mattrim-farm: worker {addresses['a']} ({socket.gethostname()}): "
        "no 'mattrim' on PATH (give its path with --mattrim)"]
    assert rendered_by(cluster, "b") == set(FRAMES)
    check_frames(sequence, out)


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
