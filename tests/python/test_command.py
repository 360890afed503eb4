"""The module against `mattrim render`: a file made by another program, read with
OpenImageIO and rendered by the module, equals the command's render of that file,
bit for bit, in every sample type, view and edge, with the fill colour, at a region,
at a proxy and at a keyframe."""

import subprocess
from fractions import Fraction

import pytest

from conftest import mattrim, np, read, same_bits

# file, the command's arguments, and the same render's arguments for the module
CASES = [
    (name, args, kwargs)
    for name in ("u8.png", "u16.png", "half.exr", "float.exr", "float.tif", "p8.tif",
                 "p16.tif", "gray.png", "rgb.png")
    for args, kwargs in (
        (["--choke", "6"], dict(choke=6)),
        (["--choke", "-8.5", "--view", "matte", "--edge", "transparent"],
         dict(choke=-8.5, view="matte", edge="transparent")),
        (["--choke", "-5", "--edge", "transparent", "--fill-colour"],
         dict(choke=-5, edge="transparent", fill_colour=True)),
    )
] + [
    ("u8.png", ["--choke", "4", "--region", "10,8,90,70"], dict(choke=4, region=(10, 8, 90, 70))),
    ("half.exr", ["--choke", "-12", "--region", "0,40,128,96", "--view", "matte"],
     dict(choke=-12, region=(0, 40, 128, 96), view="matte")),
    ("u16.png", ["--choke", "9", "--downsample", "1/2"], dict(choke=9, downsample=Fraction(1, 2))),
    ("float.exr", ["--choke", "-7", "--downsample", "1/2,1/3", "--edge", "transparent"],
     dict(choke=-7, downsample=(Fraction(1, 2), Fraction(1, 3)), edge="transparent")),
    ("p8.tif", ["--choke", "5", "--downsample", "2/3", "--region", "4,4,60,50"],
     dict(choke=5, downsample="2/3", region=(4, 4, 60, 50))),
    ("u8.png", ["--choke", "-10@0,10@10", "--frames", "4"],
     dict(choke={0: -10, 10: 10}, frame=4)),
    ("p16.tif", ["--choke", "0"], dict(choke=0)),
]


@pytest.fixture(scope="module")
def effect():
    return mattrim.Effect()


@pytest.mark.parametrize("name,args,kwargs", CASES,
                         ids=[f"{n}:{' '.join(a)}" for n, a, _ in CASES])
def test_equals_the_command(command, images, effect, tmp_path, name, args, kwargs):
    source = images / name
    out = tmp_path / ("out" + source.suffix)
    subprocess.run([command, "render", str(source), "-o", str(out), "--quiet", *args],
                   check=True, capture_output=True)
    expected, _ = read(out)
    pixels, premultiplied = read(source)
    renders = {"Effect.render": effect.render(pixels, premultiplied=premultiplied, **kwargs)}
    if not {"region", "downsample", "frame"} & kwargs.keys():
        choke = kwargs.pop("choke")
        renders["choke"] = mattrim.choke(pixels, choke, premultiplied=premultiplied, **kwargs)
    for how, got in renders.items():
        assert same_bits(got, expected), (
            f"{how}: {got.dtype}{got.shape} against {expected.dtype}{expected.shape}; "
            f"{np.count_nonzero(got != expected)} samples differ")

