"""Fixtures for the farm tests: a keyframed test sequence and its direct renders, and a
Dask scheduler with workers as real processes on 127.0.0.1, each worker with its own
PATH and its own stand-in mattrim."""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from png import write_sequence

HERE = Path(__file__).resolve().parent
FARM = HERE.parents[1] / "farm"
FRAMES = range(1, 49)
CHOKE = "-6@1,0@16,9@48"
START_SECONDS = 30
RUN_SECONDS = 120


def pytest_configure(config):
    # Debian's Dask with its Tornado: the test's own client warns on every start.
    config.addinivalue_line("filterwarnings",
                            "ignore:make_current is deprecated:DeprecationWarning")


def _require_debian(module, package):
    try:
        __import__(module)
    except ImportError:
        pytest.fail(f"python3 module '{module}' is missing: apt-get install {package}",
                    pytrace=False)


def _die_with_tests():
    # A scheduler or worker goes when the test process goes, however it ends.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


@pytest.fixture(scope="session")
def mattrim():
    path = os.environ.get("MATTRIM", "")
    if not os.access(path, os.X_OK):
        pytest.fail(f"MATTRIM='{path}' is not the built mattrim command", pytrace=False)
    return path


@pytest.fixture(scope="session")
def dask_program():
    for module, package in (("distributed", "python3-distributed"), ("dask", "python3-dask"),
                            ("tqdm", "python3-tqdm")):
        _require_debian(module, package)
    program = shutil.which("dask")
    if not program:
        pytest.fail("no 'dask' command: apt-get install python3-distributed", pytrace=False)
    return program


class Sequence:
    def __init__(self, folder, mattrim):
        self.folder = folder
        self.input = str(folder / "in" / "in.%04d.png")
        (folder / "in").mkdir()
        (folder / "direct").mkdir()
        write_sequence(self.input, FRAMES)
        direct = str(folder / "direct" / "d.%04d.png")
        subprocess.run([mattrim, "render", self.input, "-o", direct, "--frames", "1-48",
                        "--choke", CHOKE, "--quiet"], check=True, timeout=RUN_SECONDS)
        self.direct = {f: Path(direct % f).read_bytes() for f in FRAMES}


@pytest.fixture(scope="session")
def sequence(tmp_path_factory, mattrim):
    """48 frames of a moving disc, and `mattrim render` of each with the CHOKE keys."""
    return Sequence(tmp_path_factory.mktemp("sequence"), mattrim)


class Cluster:
    """A scheduler and workers; every process is stopped on close."""

    def __init__(self, folder, dask, mattrim):
        self.folder, self.dask, self.mattrim = folder, dask, mattrim
        self.log = folder / "chunks.log"
        self.log.touch()
        self.processes = []
        info = folder / "scheduler.json"
        self._start("scheduler", [dask, "scheduler", "--host", "127.0.0.1", "--port", "0",
                                  "--no-dashboard", "--scheduler-file", str(info)], os.environ)
        deadline = time.monotonic() + START_SECONDS
        while not info.exists() or not info.read_text().strip():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.05)
        self.address = json.loads(info.read_text())["address"]

    def _start(self, name, command, env):
        out = open(self.folder / f"{name}.out", "w")
        cwd = self.folder / f"cwd-{name}"
        cwd.mkdir()
        process = subprocess.Popen(command, env=env, cwd=cwd, stdout=out, stderr=out,
                                   stdin=subprocess.DEVNULL, preexec_fn=_die_with_tests)
        self.processes.append(process)
        return process

    def add_worker(self, name, has_mattrim=True, **behaviour):
        """A worker whose PATH holds the stand-in mattrim (or none); `behaviour` sets the
        stand-in's FARM_TEST_* variables. The farm package is not on its path."""
        bin_dir = self.folder / f"bin-{name}"
        bin_dir.mkdir()
        if has_mattrim:
            (bin_dir / "mattrim").symlink_to(HERE / "fake_mattrim.py")
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        env["PATH"] = f"{bin_dir}:/usr/bin:/bin"
        env.update(FARM_TEST_LOG=str(self.log), FARM_TEST_REAL=self.mattrim,
                   FARM_TEST_WORKER=name)
        env.update({f"FARM_TEST_{k.upper()}": str(v) for k, v in behaviour.items()})
        return self._start(name, [self.dask, "worker", self.address, "--no-nanny",
                                  "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1",
                                  "--name", name, "--death-timeout", "30"], env)

    def workers(self, count):
        """Waits for `count` workers; returns their addresses by name."""
        from distributed import Client

        with Client(self.address, timeout=START_SECONDS) as client:
            client.wait_for_workers(count, timeout=START_SECONDS)
            info = client.scheduler_info()["workers"]
        return {w["name"]: address for address, w in info.items()}

    def chunks(self):
        """(worker name, first frame, last frame) of each chunk the stand-ins were given."""
        lines = self.log.read_text().split()
        return [(lines[i], int(lines[i + 1]), int(lines[i + 2])) for i in range(0, len(lines), 3)]

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture
def cluster(tmp_path, dask_program, mattrim):
    c = Cluster(tmp_path, dask_program, mattrim)
    try:
        yield c
    finally:
        c.close()


def farm_command(*args, python=(sys.executable,)):
    return [*python, "-m", "mattrim_farm", "render", *args]


def farm_env(**more):
    """The driver's: the farm package on its path, and the built mattrim on its PATH, as
    a farm machine has it."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(FARM)
    env["PATH"] = f"{os.path.dirname(os.environ.get('MATTRIM', ''))}:{env.get('PATH', '')}"
    env.update(more)
    return env


def run_farm(*args, timeout=RUN_SECONDS, cwd=None, python=(sys.executable,)):
    return subprocess.run(farm_command(*args, python=python), env=farm_env(), cwd=cwd,
                          capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def record_of(out):
    """The run's record beside the frames of OUT."""
    return json.loads(Path(out + ".farm.json").read_text())
