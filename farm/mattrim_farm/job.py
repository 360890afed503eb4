"""What every chunk of a run is given: the driver's plan, and the command, its words and
its folder as the workers name them."""

import os
import uuid
from dataclasses import dataclass, field

from . import plan as plans
from .options import FarmArgs
from .paths import map_path, map_word


@dataclass
class Job:
    args: FarmArgs
    plan: plans.Plan
    mattrim: str
    words: list[str]  # `mattrim render` words but --frames
    folder: str  # where each mattrim runs: relative paths mean what they mean here
    first: str  # --frames of the first frame, for the workers' checks; "" for none
    stop: str  # the Dask event that stops the run's chunks
    frames: dict[int, plans.Frame] = field(init=False)  # the driver's plan of each frame

    def __post_init__(self) -> None:
        self.frames = {f.frame: f for f in self.plan.frames}

    def output(self, frame: int) -> str:
        return self.frames[frame].output_path


def driver_folder() -> str:
    """The folder the driver runs in, by the name the user knows it ($PWD, through the
    links it was reached by) where that is the same folder."""
    here = os.getcwd()
    named = os.environ.get("PWD", "")
    try:
        if os.path.isabs(named) and os.path.samefile(named, here):
            return named
    except OSError:
        pass
    return here


def make_job(args: FarmArgs, plan: plans.Plan) -> Job:
    path_map = args.path_map
    mattrim = map_path(path_map, args.mattrim) if os.path.isabs(args.mattrim) else args.mattrim
    return Job(args, plan, mattrim, [map_word(path_map, w) for w in args.render_words()],
               map_path(path_map, driver_folder()),
               str(plan.frames[0].frame) if args.frames else "",
               f"mattrim-farm-stop-{uuid.uuid4().hex}")  # each run of the driver its own
