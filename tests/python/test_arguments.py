"""Arguments the module cannot take: each refused with one line naming the argument,
TypeError for the wrong kind of value, ValueError for a value the frame cannot take,
and nothing rendered."""

from fractions import Fraction

import pytest

from conftest import mattrim, np

IMAGE = np.zeros((16, 24, 4), np.uint8)

# the render's arguments, the error, and words its one line holds
BAD = [
    (dict(image=[[0, 0, 0, 0]]), TypeError, "image: expected a NumPy array"),
    (dict(image=IMAGE.astype(np.float64)), TypeError, "dtype float64 is not one of"),
    (dict(image=IMAGE.astype(np.int16)), TypeError, "dtype int16"),
    (dict(image=IMAGE.astype(">u2")), TypeError, "dtype >u2"),
    (dict(image=np.zeros((16, 24, 5), np.uint8)), ValueError, "5 channels"),
    (dict(image=np.zeros((16, 24, 0), np.uint8)), ValueError, "0 channels"),
    (dict(image=np.zeros((2, 16, 24, 4), np.uint8)), ValueError, "shape (2, 16, 24, 4)"),
    (dict(image=np.zeros((0, 24, 4), np.uint8)), ValueError, "no pixels"),
    (dict(choke=150), ValueError, "choke '150': 150 lies outside -100 to 100"),
    (dict(choke=float("nan")), ValueError, "choke 'nan': 'nan' is not a finite number"),
    (dict(choke="4"), TypeError, "choke: expected a number"),
    (dict(choke={0: 1, 10: "x"}), TypeError, "choke: expected a number"),
    (dict(choke={}), ValueError, "choke: no keyframes"),
    (dict(choke={0: 1, 5: 200}), ValueError, "200 lies outside -100 to 100"),
    (dict(view="mate"), ValueError, "view 'mate': expected final or matte"),
    (dict(view=1), TypeError, "view: expected a str, got int"),
    (dict(edge="wrap"), ValueError, "edge 'wrap': expected repeat or transparent"),
    (dict(region=(0, 0, 10)), ValueError, "region: expected whole pixels (x0, y0, x1, y1), got 3"),
    (dict(region=(0, 0, 10.5, 8)), TypeError, "got float"),
    (dict(region=(8, 0, 4, 8)), ValueError, "X1 must exceed X0"),
    (dict(region=(20, 0, 30, 8)), ValueError, "region 20,0,30,8 must lie within the frame"),
    (dict(region=(0, 0, 2**40, 8)), ValueError, "region '0,0,1099511627776,8'"),
    (dict(downsample=2), ValueError, "downsample '2/1': each factor N/D needs 1 <= N <= D"),
    (dict(downsample=0.5), TypeError, "downsample: expected N/D"),
    (dict(downsample=(Fraction(1, 2),)), ValueError, "got 1 values"),
    (dict(downsample=Fraction(1, 2), region=(0, 0, 13, 8)), ValueError,
     "region 0,0,13,8 must lie within the frame (0,0 to 12,8)"),
    (dict(frame=float("inf")), ValueError, "frame inf: expected a finite frame number"),
    (dict(frame="1"), TypeError, "frame: expected a frame number"),
    (dict(threads=-1), ValueError, "threads -1: expected 0"),
    (dict(threads=1.5), TypeError, "threads: expected a whole number"),
    (dict(premultiplied="yes"), TypeError, "premultiplied: expected True or False"),
    (dict(fill_colour=None), TypeError, "fill_colour: expected True or False"),
]


@pytest.mark.parametrize("kwargs,error,words", BAD, ids=[w for _, _, w in BAD])
def test_refused_with_one_line(kwargs, error, words):
    kwargs = {"image": IMAGE, **kwargs}
    image = kwargs.pop("image")
    with pytest.raises(error) as refused:
        mattrim.Effect().render(image, **kwargs)
    message = str(refused.value)
    assert words in message
    assert "\n" not in message


def test_an_effect_renders_after_refusing():
    effect = mattrim.Effect()
    image = np.zeros((16, 24, 4), np.uint8)
    image[4:12, 6:18] = (200, 100, 50, 255)
    for kwargs, error, _ in BAD:
        with pytest.raises(error):
            effect.render(kwargs.get("image", image),
                          **{k: v for k, v in kwargs.items() if k != "image"})
    got = effect.render(image, choke=-3, view="matte")
    assert np.array_equal(got, mattrim.Effect().render(image, choke=-3, view="matte"))


def test_choke_refuses_as_render():
    with pytest.raises(ValueError, match="choke '-101'"):
        mattrim.choke(IMAGE, -101)
    with pytest.raises(TypeError):
        mattrim.choke(IMAGE, 4, region=(0, 0, 1, 1))  # a render's argument, not choke's


@pytest.mark.parametrize("plugin,error", [("/nonexistent/Mattrim.lmx", OSError),
                                          (__file__, OSError), (b"Mattrim.lmx", TypeError),
                                          (3, TypeError)])
def test_effect_refuses_what_is_no_effect(plugin, error):
    with pytest.raises(error) as refused:
        mattrim.Effect(plugin)
    assert "\n" not in str(refused.value)
