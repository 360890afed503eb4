# Types of the mattrim module (built from python/module.cpp).
import os
from fractions import Fraction
from typing import Any, Mapping, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

# uint8, uint16, float16 or float32; (height, width) or (height, width, channels).
Image = npt.NDArray[Union[np.uint8, np.uint16, np.float16, np.float32]]
Choke = Union[float, Mapping[float, float]]
Rational = Union[int, Fraction]

def choke(
    image: Image,
    choke: float,
    *,
    view: str = "final",
    premultiplied: bool = False,
    edge: str = "repeat",
    fill_colour: bool = False,
    threads: int = 0,
) -> Image: ...

class Effect:
    def __init__(self, plugin: Union[str, os.PathLike[str], None] = None) -> None: ...
    @property
    def path(self) -> str: ...
    def info(self) -> dict[str, Any]: ...
    def render(
        self,
        image: Image,
        *,
        choke: Choke = 0,
        view: str = "final",
        frame: float = 0,
        region: Union[Tuple[int, int, int, int], None] = None,
        downsample: Union[Rational, Tuple[Rational, Rational], str, None] = None,
        premultiplied: bool = False,
        edge: str = "repeat",
        fill_colour: bool = False,
        threads: int = 0,
    ) -> Image: ...
