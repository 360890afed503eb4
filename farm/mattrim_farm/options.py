"""The command line: the farm's own options, and the render options handed to every chunk."""

import argparse
from dataclasses import dataclass, field

from .errors import UsageError
from .frames import parse_frames

# mattrim render's options that take a value, passed to every chunk as given. Anything
# after "--" is passed too, for options this list does not know.
RENDER_OPTIONS = ("choke", "view", "depth", "region", "downsample", "fps", "edge", "plugin",
                  "max-pixels")
RENDER_FLAGS = ("fill-colour",)
# Options that cannot change a frame's pixels: a resumed run may differ in these.
RESULT_NEUTRAL = ("max-pixels",)

DEFAULT_CHUNK = 4
DEFAULT_RETRIES = 2


@dataclass
class FarmArgs:
    input: str
    output: str
    frames: object  # FrameRange
    chunk: int = DEFAULT_CHUNK
    scheduler: str = ""
    local: int = 0
    mattrim: str = "mattrim"
    retries: int = DEFAULT_RETRIES
    resume: bool = False
    quiet: bool = False
    threads: str = ""
    render: list = field(default_factory=list)  # (option, value; None for a flag)
    extra: list = field(default_factory=list)  # the words after --

    def render_arguments(self, threads):
        """`mattrim render` arguments for a chunk, all but --frames."""
        words = [self.input, "-o", self.output]
        for option, value in self.render:
            words += [f"--{option}"] + ([] if value is None else [value])
        if threads:
            words += ["--threads", threads]
        return words + self.extra

    def settings(self):
        """What decides the frames' pixels, for --resume to compare."""
        kept = [[o, v] for o, v in self.render if o not in RESULT_NEUTRAL]
        return {"input": self.input, "output": self.output, "render": kept, "extra": self.extra}


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def _parser():
    parser = _Parser(
        prog="python3 -m mattrim_farm",
        allow_abbrev=False,
        description="Render a frame sequence with mattrim on a Dask cluster.",
    )
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    render = commands.add_parser(
        "render",
        allow_abbrev=False,
        help="render frames A-B of IN into OUT, one task per chunk",
        epilog="Words after -- are passed to every `mattrim render` unchanged.",
    )
    render.add_argument("input", metavar="IN", help="input frame pattern, or one still image")
    render.add_argument("-o", "--output", metavar="OUT", required=True, help="output pattern")
    render.add_argument("--frames", required=True, metavar="A-B[xS]", help="frames to render")
    render.add_argument("--chunk", type=int, default=DEFAULT_CHUNK, metavar="N",
                        help=f"frames per task (default {DEFAULT_CHUNK})")
    where = render.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="tcp://HOST:8786", help="a running Dask scheduler")
    where.add_argument("--local", type=int, metavar="N", help="start N local worker processes")
    render.add_argument("--mattrim", default="mattrim", metavar="PATH",
                        help="mattrim on the workers (default: found on their PATH)")
    render.add_argument("--retries", type=int, default=DEFAULT_RETRIES, metavar="N",
                        help=f"tries on other workers after a chunk fails (default "
                        f"{DEFAULT_RETRIES})")
    render.add_argument("--resume", action="store_true",
                        help="render only the frames the last run left missing")
    render.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    render.add_argument("--threads", metavar="N",
                        help="threads of each mattrim (default: all cores; with --local N, "
                        "the cores shared among the N)")
    for option in RENDER_OPTIONS:
        render.add_argument(f"--{option}", metavar="VALUE", help="as mattrim render")
    for flag in RENDER_FLAGS:
        render.add_argument(f"--{flag}", action="store_true", help="as mattrim render")
    return parser


def _values_attached(words):
    """"--choke -6@1,0@48" as "--choke=-6@1,0@48": argparse would take a value that starts
    with '-' (other than a plain negative number) for an option."""
    joined = []
    for word in words:
        if joined and joined[-1] in _VALUE_OPTIONS:
            joined[-1] += "=" + word
        else:
            joined.append(word)
    return joined


_VALUE_OPTIONS = {f"--{o}" for o in RENDER_OPTIONS}


def parse_args(argv):
    """Throws UsageError naming the argument at fault."""
    words, extra = (argv, [])
    if "--" in argv:
        at = argv.index("--")
        words, extra = argv[:at], argv[at + 1 :]
    ns = _parser().parse_args(_values_attached(words))
    if ns.chunk < 1:
        raise UsageError(f"--chunk {ns.chunk}: a chunk holds at least one frame")
    if ns.local is not None and ns.local < 1:
        raise UsageError(f"--local {ns.local}: at least one worker")
    if ns.retries < 0:
        raise UsageError(f"--retries {ns.retries}: cannot be negative")
    render = []
    for option in RENDER_OPTIONS:
        value = getattr(ns, option.replace("-", "_"))
        if value is not None:
            render.append((option, value))
    render += [(flag, None) for flag in RENDER_FLAGS if getattr(ns, flag.replace("-", "_"))]
    return FarmArgs(
        input=ns.input,
        output=ns.output,
        frames=parse_frames(ns.frames),
        chunk=ns.chunk,
        scheduler=ns.scheduler or "",
        local=ns.local or 0,
        mattrim=ns.mattrim,
        retries=ns.retries,
        resume=ns.resume,
        quiet=ns.quiet,
        threads=ns.threads or "",
        render=render,
        extra=extra,
    )
