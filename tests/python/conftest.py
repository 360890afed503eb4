"""Fixtures for the mattrim module's tests: the built module and command, and images
made by other programs (ImageMagick's convert, oiiotool) in every sample type the
module takes, read back as OpenImageIO reads them."""

import os
import subprocess
from pathlib import Path

import pytest


def _require(module, missing):
    try:
        return __import__(module)
    except ImportError as e:
        pytest.fail(f"python3 module '{module}' is missing: {missing} ({e})", pytrace=False)


np = _require("numpy", "apt-get install python3-numpy")
oiio = _require("OpenImageIO", "apt-get install python3-openimageio")
mattrim = _require("mattrim", "build the target mattrim_python, run with PYTHONPATH=BUILD")

# Readers hand over straight color where the file holds it, and say so, as the
# command asks them to.
STRAIGHT = oiio.ImageSpec()
STRAIGHT.attribute("oiio:UnassociatedAlpha", 1)


def read(path):
    """The file's pixels in its own sample type, and whether its color is premultiplied."""
    image = oiio.ImageInput.open(str(path), STRAIGHT)
    assert image, oiio.geterror()
    spec = image.spec()
    pixels = image.read_image(spec.format)
    image.close()
    premultiplied = spec.alpha_channel >= 0 and not spec.get_int_attribute(
        "oiio:UnassociatedAlpha", 0)
    return pixels, premultiplied


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(
        a.view(np.uint8), b.view(np.uint8))


@pytest.fixture(scope="session")
def command():
    path = os.environ.get("MATTRIM", "")
    if not os.access(path, os.X_OK):
        pytest.fail(f"MATTRIM='{path}' is not the built mattrim command", pytrace=False)
    return path


def _run(*words):
    subprocess.run([str(w) for w in words], check=True, capture_output=True)


# A colour ramp under a soft matte: a disc, a bar and a 1-pixel line, blurred, so the
# edges hold every level of alpha, with the matte reaching the frame's edges.
def _magick_rgba(out, depth):
    _run("convert", "-size", "128x96", "gradient:#ff8000-#0040ff", "(", "-size", "128x96",
         "xc:black", "-fill", "white", "-draw", "circle 60,46 60,14", "-draw",
         "rectangle 96,0 127,30", "-draw", "line 8,70 50,90", "-blur", "0x3", ")", "-alpha",
         "off", "-compose", "CopyOpacity", "-composite", "-depth", str(depth), out)


@pytest.fixture(scope="session")
def images(tmp_path_factory):
    """Files of each kind, by name: 8- and 16-bit RGBA, gray and alpha and opaque RGB
    PNG from ImageMagick; premultiplied half and float OpenEXR (colour outside 0 to 1
    too), straight float TIFF and premultiplied 8- and 16-bit TIFF from oiiotool."""
    d = tmp_path_factory.mktemp("images")
    _magick_rgba(f"PNG32:{d / 'u8.png'}", 8)
    _magick_rgba(f"PNG64:{d / 'u16.png'}", 16)
    _run("convert", d / "u8.png", "-colorspace", "Gray", "-define", "png:color-type=4",
         d / "gray.png")
    _run("convert", "-seed", "7", "-size", "128x96", "plasma:fractal", f"PNG24:{d / 'rgb.png'}")
    _run("oiiotool", d / "u16.png", "--mulc", "1.4,1.2,1,1", "--subc", "0.1,0,0,0", "-d",
         "half", "-o", d / "half.exr")
    _run("oiiotool", d / "u16.png", "--mulc", "1.4,1.2,1,1", "--subc", "0.1,0,0,0", "-d",
         "float", "-o", d / "float.exr")
    _run("oiiotool", "--no-autopremult", d / "u16.png", "--mulc", "1.3,1,1,1", "-d", "float",
         "--attrib", "oiio:UnassociatedAlpha", "1", "-o", d / "float.tif")
    _run("oiiotool", d / "u8.png", "-d", "uint8", "-o", d / "p8.tif")
    _run("oiiotool", d / "u16.png", "-d", "uint16", "-o", d / "p16.tif")
    return d
