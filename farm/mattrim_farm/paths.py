"""--path-map: the driver's name of a shared folder and the workers' name of it."""

import os

from .errors import UsageError

PathMap = list[tuple[str, str]]  # (driver prefix, worker prefix), longest driver prefix first


def parse_path_map(texts: list[str]) -> PathMap:
    """Each "DRIVER_PREFIX=WORKER_PREFIX", both absolute folders."""
    pairs = []
    for text in texts:
        driver, equals, worker = text.partition("=")
        if not equals or not os.path.isabs(driver) or not os.path.isabs(worker):
            raise UsageError(f"--path-map '{text}': expected DRIVER_PREFIX=WORKER_PREFIX, "
                             "two absolute folders")
        pairs.append((_folder(driver), _folder(worker)))
    drivers = [d for d, _ in pairs]
    if len(set(drivers)) < len(drivers):
        raise UsageError("--path-map: a driver prefix is mapped twice")
    return sorted(pairs, key=lambda pair: len(pair[0]), reverse=True)


def _folder(path: str) -> str:
    return path.rstrip("/") or "/"


def map_path(path_map: PathMap, path: str) -> str:
    """`path` as the workers name it: the longest driver prefix that holds it replaced."""
    for driver, worker in path_map:
        if driver == "/":
            return worker.rstrip("/") + path
        if path == driver or path.startswith(driver + "/"):
            return worker + path[len(driver) :]
    return path


def map_word(path_map: PathMap, word: str) -> str:
    """A command-line word, or the value of an "--option=VALUE" word, mapped as a path.
    Only absolute paths under a mapped prefix change; a relative one is read in the
    chunk's folder, which is mapped itself."""
    option, equals, value = word.partition("=")
    if equals and option.startswith("-"):
        return option + equals + map_path(path_map, value)
    return map_path(path_map, word)
