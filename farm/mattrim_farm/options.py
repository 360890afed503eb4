"""The command line: the farm's own options; every other word goes to `mattrim render`
as it was given."""

import argparse
from dataclasses import dataclass, field

from .errors import UsageError
from .paths import PathMap, parse_path_map

DEFAULT_RETRIES = 2


@dataclass
class FarmArgs:
    output: str  # OUT as given: the run's record is named after it
    render: list[str]  # `mattrim render` words but --frames, -o and --threads, in order
    frames: str = ""  # --frames as given; empty: a single image
    threads: str = ""
    chunk: int = 0  # frames a task; 0: sized by the frames' pixels
    scheduler: str = ""
    local: int = 0
    mattrim: str = "mattrim"
    retries: int = DEFAULT_RETRIES
    resume: bool = False
    overwrite: bool = False
    quiet: bool = False
    path_map: PathMap = field(default_factory=list)

    def render_words(self) -> list[str]:
        """`mattrim render` words for the chunks and the plan, all but --frames."""
        threads = ["--threads", self.threads] if self.threads else []
        return [*self.render, "-o", self.output, *threads]


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageError(message)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="mattrim-farm",
        allow_abbrev=False,
        description="Render a frame sequence with mattrim on a Dask cluster.",
    )
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    render = commands.add_parser(
        "render",
        allow_abbrev=False,
        usage="mattrim-farm render IN -o OUT --frames A-B[xS] (--scheduler ADDRESS | --local N) "
        "[farm options] [mattrim render options]",
        help="render frames A-B of IN into OUT, one task per chunk",
        epilog="Every other word (IN, --choke, --view, ...) goes to each `mattrim render` "
        "unchanged; mattrim reads the patterns and the range and checks the files before "
        "any work is sent. Words after -- go there too, even if they look like farm options.",
    )
    render.add_argument("-o", "--output", metavar="OUT", required=True, help="output pattern")
    render.add_argument("--frames", metavar="A-B[xS]", default="", help="frames to render")
    render.add_argument("--chunk", type=int, metavar="N",
                        help="frames per task (default: sized by the frames' pixels, tens of "
                        "seconds of work a chunk)")
    where = render.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="tcp://HOST:8786", help="a running Dask scheduler")
    where.add_argument("--local", type=int, metavar="N", help="start N local worker processes")
    render.add_argument("--mattrim", default="mattrim", metavar="PATH",
                        help="mattrim here and on the workers (default: found on PATH)")
    render.add_argument("--retries", type=int, default=DEFAULT_RETRIES, metavar="N",
                        help=f"tries on other workers after a chunk fails (default "
                        f"{DEFAULT_RETRIES})")
    again = render.add_mutually_exclusive_group()
    again.add_argument("--resume", action="store_true",
                       help="render only the frames the last run left missing")
    again.add_argument("--overwrite", action="store_true",
                       help="replace the frames and the record of an earlier run")
    render.add_argument("--path-map", action="append", default=[],
                        metavar="DRIVER_PREFIX=WORKER_PREFIX",
                        help="a shared folder the workers mount elsewhere (repeatable)")
    render.add_argument("-q", "--quiet", action="store_true",
                        help="no progress; failures only")
    render.add_argument("--threads", metavar="N",
                        help="threads of each mattrim (default: all cores; with --local N, "
                        "the cores shared among the N)")
    return parser


def parse_args(argv: list[str]) -> FarmArgs:
    """Throws UsageError naming the argument at fault."""
    words, after = (argv, [])
    if "--" in argv:
        at = argv.index("--")
        words, after = argv[:at], argv[at + 1 :]
    ns, render = _parser().parse_known_args(words)
    if ns.chunk is not None and ns.chunk < 1:
        raise UsageError(f"--chunk {ns.chunk}: a chunk holds at least one frame")
    if ns.local is not None and ns.local < 1:
        raise UsageError(f"--local {ns.local}: at least one worker")
    if ns.retries < 0:
        raise UsageError(f"--retries {ns.retries}: cannot be negative")
    return FarmArgs(
        output=ns.output,
        render=render + after,
        frames=ns.frames,
        threads=ns.threads or "",
        chunk=ns.chunk or 0,
        scheduler=ns.scheduler or "",
        local=ns.local or 0,
        mattrim=ns.mattrim,
        retries=ns.retries,
        resume=ns.resume,
        overwrite=ns.overwrite,
        quiet=ns.quiet,
        path_map=parse_path_map(ns.path_map),
    )
