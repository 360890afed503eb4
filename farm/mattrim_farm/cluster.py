"""The Dask cluster a run uses: a running scheduler, or one started here with N local
worker processes and a dashboard."""

import contextlib
import logging
import os
import re
import signal
import socket
import sys
import warnings
from collections.abc import Callable, Iterator
from typing import Any

from . import task
from .errors import Failure

CONNECT_SECONDS = 5
WORKER_WAIT_SECONDS = 60
LOCAL_DASHBOARD = "127.0.0.1:8787"  # another free port when this one is taken
DASK_LOGGERS = ("distributed", "dask")
QUIET = logging.CRITICAL + 1  # a level no record reaches
DEBIAN_PYTHON = "/usr/bin/python3"  # the python3 that Debian's Dask is installed for


def require_dask() -> None:
    """One line naming the Debian package when this python3 has no Dask."""
    for module, package in (("distributed", "python3-distributed"), ("tqdm", "python3-tqdm")):
        try:
            __import__(module)
        except ImportError:
            elsewhere = "" if sys.executable == DEBIAN_PYTHON else \
                f", and run the farm with Debian's {DEBIAN_PYTHON}"
            raise Failure(f"{sys.executable} has no '{module}' module: install Debian's "
                          f"{package}{elsewhere}")


def _quiet_dask() -> None:
    # Dask logs a lost worker or scheduler, with tracebacks, and warns about its own set-up;
    # the run reports what they mean for its frames instead. It gives some of its loggers
    # (distributed.client) levels of their own, and logs some errors under the name of
    # whichever module its code was called from, which reach Python's last-resort handler.
    import dask
    import distributed

    names = [n for n in logging.root.manager.loggerDict if n.split(".")[0] in DASK_LOGGERS]
    for name in [*DASK_LOGGERS, *names]:
        logging.getLogger(name).setLevel(QUIET)
    folders = tuple(os.path.dirname(m.__file__ or "") + os.sep for m in (dask, distributed))
    if logging.lastResort is not None:
        logging.lastResort.addFilter(lambda record: not record.pathname.startswith(folders))
    warnings.filterwarnings("ignore", module=r"distributed(\.|$)")


@contextlib.contextmanager
def connect(scheduler: str, local_workers: int) -> Iterator[Any]:
    """A client of the scheduler, closed (and a local cluster stopped) on leaving."""
    import cloudpickle
    from distributed import Client, LocalCluster

    # The task module travels with each task: workers need Dask and mattrim, not this package.
    cloudpickle.register_pickle_by_value(task)
    _quiet_dask()
    with contextlib.ExitStack() as stack:
        if local_workers:
            cluster = stack.enter_context(_without_ctrl_c(lambda: LocalCluster(
                n_workers=local_workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=LOCAL_DASHBOARD, silence_logs=QUIET)))
            client = stack.enter_context(Client(cluster))
        else:
            _reachable(scheduler)
            try:
                client = stack.enter_context(Client(scheduler, timeout=CONNECT_SECONDS))
            except (OSError, TimeoutError, ValueError) as e:
                raise Failure(f"no Dask scheduler answers at {scheduler}: {_reason(e)}")
        try:
            client.wait_for_workers(1, timeout=WORKER_WAIT_SECONDS)
        except TimeoutError:
            raise Failure(f"no worker joined the scheduler at {client.scheduler.address} within "
                          f"{WORKER_WAIT_SECONDS} s")
        yield client


def _without_ctrl_c(start: Callable[[], Any]) -> Any:
    """Local workers share the driver's terminal and so its Ctrl-C, which would kill them
    before their chunks report. Started with SIGINT ignored (which their mattrim inherit
    too), they never see it: the driver stops their chunks itself. A Ctrl-C in the second
    or two of the start is lost."""
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        return start()
    finally:
        signal.signal(signal.SIGINT, previous)


def dashboard(client: Any) -> str:
    """Where the scheduler's pages are, for a person: its dashboard (which needs bokeh
    on the scheduler's machine) and the pages of workers and tasks it always serves; ""
    for a scheduler started without them."""
    link = client.dashboard_link if "dashboard" in client.scheduler_info()["services"] else ""
    if not link:
        return ""
    base = link.rsplit("/", 1)[0]
    return f"dashboard {link}, workers and their tasks {base}/info/main/workers.html"


def _reachable(scheduler: str) -> None:
    """A TCP address where nothing listens fails at once, not after Dask's retries."""
    match = re.fullmatch(r"(?:tcp://)?\[?([^\]/]+?)\]?:(\d+)", scheduler)
    if not match:
        return  # another protocol: Dask says what is wrong
    try:
        socket.create_connection((match[1], int(match[2])), timeout=CONNECT_SECONDS).close()
    except OSError as e:
        raise Failure(f"no Dask scheduler answers at {scheduler}: {e.strerror or _reason(e)}")


def _reason(error: BaseException) -> str:
    text = str(error).strip() or type(error).__name__
    return text.splitlines()[0]
