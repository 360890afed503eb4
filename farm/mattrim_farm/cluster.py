"""The Dask cluster a run uses: a running scheduler, or one started here with N local
worker processes."""

import contextlib
import logging
import re
import socket
import warnings

from . import task
from .errors import Failure

CONNECT_SECONDS = 5
WORKER_WAIT_SECONDS = 60


def _quiet_dask():
    # Dask logs a lost worker or scheduler, with tracebacks, and warns about its own set-up;
    # the run reports what they mean for its frames instead, and logs nothing itself.
    logging.disable(logging.CRITICAL)
    warnings.filterwarnings("ignore", module=r"distributed(\.|$)")


@contextlib.contextmanager
def connect(scheduler, local_workers):
    """A client of the scheduler, closed (and a local cluster stopped) on leaving."""
    import cloudpickle
    from distributed import Client, LocalCluster

    # The task module travels with each task: workers need Dask and mattrim, not this package.
    cloudpickle.register_pickle_by_value(task)
    _quiet_dask()
    with contextlib.ExitStack() as stack:
        if local_workers:
            cluster = stack.enter_context(
                LocalCluster(n_workers=local_workers, threads_per_worker=1, processes=True,
                             host="127.0.0.1", dashboard_address=None,
                             silence_logs=logging.CRITICAL,
                             # Without a dashboard, the scheduler's health page still
                             # takes a port: any free one, not the dashboard's 8787.
                             scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}))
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


def _reachable(scheduler):
    """A TCP address where nothing listens fails at once, not after Dask's retries."""
    match = re.fullmatch(r"(?:tcp://)?\[?([^\]/]+?)\]?:(\d+)", scheduler)
    if not match:
        return  # another protocol: Dask says what is wrong
    try:
        socket.create_connection((match[1], int(match[2])), timeout=CONNECT_SECONDS).close()
    except OSError as e:
        raise Failure(f"no Dask scheduler answers at {scheduler}: {e.strerror or _reason(e)}")


def _reason(error):
    text = str(error).strip() or type(error).__name__
    return text.splitlines()[0]
