"""What the module does with the arrays it is given: the input is never written, any
strides read as the same pixels, a matte alone chokes as the alpha of an image does,
and the neutral setting gives the image back as it was."""

import subprocess

import pytest

from conftest import mattrim, np, read, same_bits

FILES = ["u8.png", "u16.png", "half.exr", "float.exr", "p8.tif", "gray.png", "rgb.png"]


@pytest.mark.parametrize("name", FILES)
def test_choke_0_gives_the_image_back(images, name):
    pixels, premultiplied = read(images / name)
    for edge in ("repeat", "transparent"):
        got = mattrim.choke(pixels, 0, premultiplied=premultiplied, edge=edge)
        kept = got[..., :pixels.shape[2]]  # an RGB image comes back with its alpha
        assert same_bits(kept, pixels), f"edge {edge}"


@pytest.mark.parametrize("name", ["u16.png", "half.exr"])
def test_input_read_only_and_untouched(images, name):
    pixels, premultiplied = read(images / name)
    before = pixels.copy()
    pixels.setflags(write=False)
    got = mattrim.Effect().render(pixels, choke=-9, premultiplied=premultiplied, fill_colour=True)
    assert same_bits(pixels, before)
    assert got.flags.writeable and got.flags.c_contiguous and not np.shares_memory(got, pixels)


# Result memory is used again once an array is gone: never while a view of it lives,
# and every sample written anew; results outlive their Effect.
@pytest.mark.parametrize("name", ["u8.png", "float.exr"])
def test_result_memory_used_again_only_when_free(images, name):
    pixels, premultiplied = read(images / name)
    effect = mattrim.Effect()
    first = effect.render(pixels, choke=5, premultiplied=premultiplied)
    expected = first.copy()
    view = first[1:]
    del first
    other = effect.render(pixels, choke=-5, premultiplied=premultiplied)
    assert not np.shares_memory(other, view)
    assert same_bits(view, expected[1:])
    del view, other
    again = effect.render(pixels, choke=5, premultiplied=premultiplied)
    del effect
    assert same_bits(again, expected)


# Views of an array in other layouts: the same pixels, the same render.
VIEWS = {
    "flipped": lambda a: a[::-1, ::-1],
    "every other column": lambda a: np.repeat(a, 2, axis=1)[:, ::2],
    "planes": lambda a: np.ascontiguousarray(a.transpose(2, 0, 1)).transpose(1, 2, 0),
    "Fortran": np.asfortranarray,
    "broadcast row": lambda a: np.broadcast_to(a[40:41], a.shape),
}


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("name", ["u8.png", "float.exr"])
def test_strides_read_as_the_same_pixels(images, name, view):
    pixels, premultiplied = read(images / name)
    strided = VIEWS[view](pixels)
    packed = np.ascontiguousarray(strided)
    assert same_bits(mattrim.choke(strided, 7, premultiplied=premultiplied),
                     mattrim.choke(packed, 7, premultiplied=premultiplied))


@pytest.mark.parametrize("name", ["u16.png", "half.exr"])
def test_threads_do_not_change_the_pixels(images, name):
    pixels, premultiplied = read(images / name)
    renders = [mattrim.choke(pixels, -6, premultiplied=premultiplied, threads=t)
               for t in (1, 3, 0)]
    assert all(same_bits(r, renders[0]) for r in renders)


@pytest.mark.parametrize("name", ["u8.png", "u16.png", "float.exr"])
@pytest.mark.parametrize("view", ["final", "matte"])
def test_matte_alone_chokes_as_alpha(images, name, view):
    pixels, _ = read(images / name)
    alpha = np.ascontiguousarray(pixels[..., 3])
    whole = mattrim.choke(pixels, 5, view="final", edge="transparent")[..., 3]
    for matte in (alpha, alpha[..., None]):
        got = mattrim.choke(matte, 5, view=view, edge="transparent")
        assert got.shape == matte.shape
        # The gray of the matte view is the new alpha, but for 16-bit values that
        # return within one code value from the host's scale.
        tolerance = 1 if view == "matte" and pixels.dtype == np.uint16 else 0
        assert np.abs(got.reshape(alpha.shape).astype(float) - whole).max() <= tolerance


def test_info_is_what_the_command_reads(command):
    info = mattrim.Effect().info()
    text = subprocess.run([command, "info"], check=True, capture_output=True, text=True).stdout
    assert text.startswith(info["descriptor"]["name"] + "\n")
    assert info["about"].splitlines()[0] in text
    assert f"entry point  {info['descriptor']['entry_point']}" in text
    slider = next(p for p in info["parameters"] if p["type"] == "slider")
    assert (f"{slider['index']}  {slider['name']}: slider, valid "
            f"{slider['valid_min']:g} to {slider['valid_max']:g}") in text
    assert info["path"] == mattrim.Effect(info["path"]).path
