"""Which workers may render: each runs its own `mattrim render ... --plan` of the first
frame in the run's folder as it names them, so its command finds the program, the input
and the output folder as that machine sees them, and says which versions of itself and
the effect it has; a worker that differs from the driver is named and gets no work."""

from typing import Any

from . import plan as plans
from . import task
from .errors import Failure, UsageError
from .job import Job
from .progress import Reporter


def _versions(version: dict[str, str | None]) -> str:
    return f"mattrim {version['mattrim']} with effect {version['effect']}"


def problems(check: dict[str, Any], driver: plans.Plan) -> list[str]:
    """What keeps a checked worker from rendering the driver's plan."""
    if check["problems"]:
        return list(check["problems"])
    try:
        seen = plans.read(*check["plan"])
    except (UsageError, Failure) as e:
        return [str(e)]
    if seen.version != driver.version:
        return [f"has {_versions(seen.version)}, the driver {_versions(driver.version)}"]
    return []


def usable(client: Any, addresses: list[str] | None, job: Job, reporter: Reporter) -> list[str]:
    """The addresses (of all workers, or of these) that can render, after one line for
    each that cannot."""
    checks = client.run(task.check_worker, job.mattrim, job.words, job.folder, job.first,
                        workers=addresses, on_error="return")
    good = []
    for address, check in sorted(checks.items()):
        if isinstance(check, BaseException):  # it left, or its process failed
            reporter.say(f"worker {address}: cannot be checked: "
                         f"{type(check).__name__}: {check}".splitlines()[0])
            continue
        found = problems(check, job.plan)
        for problem in found:
            reporter.say(f"worker {check['worker']}: {problem}")
        if not found:
            good.append(address)
    return good
