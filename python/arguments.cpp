// Python arguments in the module's own terms.
#include "python/arguments.h"

#include <cmath>
#include <string>

#include "common/errors.h"
#include "common/numbers.h"
#include "frame/settings_text.h"

namespace {

// Checks Python values by type and turns them into settings, array views and plain numbers. Choke,
// view, edge, region and downsample share one path: a type check, a text in the command's form,
// then a parser run through Parsed, which turns UsageError into ValueError. Frame numbers and
// flags are converted directly. Images need two calls in order: ArrayOf checks dtype and shape,
// then PixelsOf reads the array and relies on those checks.
std::string TypeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

[[noreturn]] void WrongType(const std::string& what, const py::handle& value) {
    throw py::type_error(what + ", got " + TypeName(value));
}

// NumPy arrays define the number protocol too, so they are excluded by name; otherwise an array
// would get as far as float() instead of the TypeError that says what was expected.
bool IsNumber(const py::handle& value) {
    return PyNumber_Check(value.ptr()) && !py::isinstance<py::str>(value) &&
           !py::isinstance<py::array>(value);
}

double RealOf(const std::string& what, const py::handle& value) {
    if (!IsNumber(value)) WrongType(what, value);
    return py::float_(py::reinterpret_borrow<py::object>(value));
}

// Requires __index__, so NumPy integers pass but a float is refused even when whole, such as 2.0.
// Going through Python's own text keeps large integers exact, leaving the range check to the
// parser.
std::string IntegerText(const std::string& what, const py::handle& value) {
    if (!PyIndex_Check(value.ptr())) WrongType(what, value);
    return py::str(py::int_(py::reinterpret_borrow<py::object>(value)));
}

// N/D of a rational number (int, fractions.Fraction).
std::string FractionText(const py::handle& value) {
    const char* what = "downsample: expected N/D as fractions.Fraction(1, 2) or \"1/2\"";
    if (!py::hasattr(value, "numerator") || !py::hasattr(value, "denominator")) {
        WrongType(what, value);
    }
    // Fraction(1, 2) gives "1/2" and the int 2 gives "2/1"; a float has no numerator and was
    // refused above.
    return IntegerText(what, value.attr("numerator")) + "/" +
           IntegerText(what, value.attr("denominator"));
}

std::string RegionText(const py::object& region) {
    const char* what = "region: expected whole pixels (x0, y0, x1, y1)";
    // A str is a sequence as well, so without the second test "1234" would pass as four corners.
    if (!py::isinstance<py::sequence>(region) || py::isinstance<py::str>(region)) {
        WrongType(what, region);
    }
    const py::sequence corners = region;
    if (corners.size() != 4) {
        throw py::value_error(std::string(what) + ", got " + std::to_string(corners.size()) +
                              " values");
    }
    std::string text;
    for (size_t i = 0; i < 4; ++i) text += (i ? "," : "") + IntegerText(what, corners[i]);
    return text;
}

// A str goes to the parser as it is, a single rational becomes "N/D", and a pair becomes
// "N/D,N/D": (Fraction(1, 2), Fraction(1, 4)) gives "1/2,1/4". Members of a pair must be
// rationals, since FractionText refuses a str.
std::string DownsampleText(const py::object& downsample) {
    if (py::isinstance<py::str>(downsample)) return downsample.cast<std::string>();
    if (py::isinstance<py::tuple>(downsample) || py::isinstance<py::list>(downsample)) {
        const py::sequence xy = downsample;
        if (xy.size() != 2) {
            throw py::value_error("downsample: expected N/D or a pair (x, y) of them, got " +
                                  std::to_string(xy.size()) + " values");
        }
        return FractionText(xy[0]) + "," + FractionText(xy[1]);
    }
    return FractionText(downsample);
}

std::string TextOf(const char* name, const py::object& value) {
    if (!py::isinstance<py::str>(value)) WrongType(std::string(name) + ": expected a str", value);
    return value.cast<std::string>();
}

// The command's parsers' refusals, in Python's words.
template <typename Parse>
auto Parsed(Parse&& parse) {
    // Only UsageError is translated; other exceptions pass through unchanged.
    try {
        return parse();
    } catch (const UsageError& e) {
        throw py::value_error(WithoutDashes(e.what()));
    }
}

}  // namespace

// rfind from position 0 can match only at the start, so one leading pair of dashes is cut and
// dashes later in the message stay.
std::string WithoutDashes(const std::string& message) {
    return message.rfind("--", 0) == 0 ? message.substr(2) : message;
}

py::array ArrayOf(const py::object& image) {
    const char* what = "image: expected a NumPy array of (height, width[, channels])";
    if (!py::isinstance<py::array>(image)) WrongType(what, image);
    const py::array array = image;
    const py::dtype dtype = array.dtype();
    // dtype equality includes byte order, so a uint16 array in the other byte order is refused
    // rather than read with its bytes swapped.
    const bool known = dtype.equal(py::dtype::of<uint8_t>()) ||
                       dtype.equal(py::dtype::of<uint16_t>()) ||
                       dtype.equal(py::dtype("float16")) || dtype.equal(py::dtype::of<float>());
    if (!known) {
        throw py::type_error("image: dtype " +
                             py::str(static_cast<const py::handle&>(dtype)).cast<std::string>() +
                             " is not one of uint8, uint16, float16 and float32");
    }
    const std::string shape = py::str(image.attr("shape"));
    if (array.ndim() != 2 && array.ndim() != 3) {
        throw py::value_error(std::string(what) + ", got shape " + shape);
    }
    const int64_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    // The limit is tested before the cast to int: 4294967297 channels would otherwise narrow to 1
    // and be accepted. Zero channels fail in ChannelsFor, which has no row for them.
    if (channels > 4 || !ChannelsFor(int(channels))) {
        throw py::value_error("image: " + std::to_string(channels) +
                              " channels; expected 1 (a matte alone), 2 (gray and alpha), 3 "
                              "(RGB, opaque) or 4 (RGBA), got shape " +
                              shape);
    }
    // The upper bounds let PixelsOf narrow height and width to int without loss.
    if (array.shape(0) < 1 || array.shape(1) < 1 || array.shape(0) > INT32_MAX ||
        array.shape(1) > INT32_MAX) {
        throw py::value_error("image: no pixels to render, shape " + shape);
    }
    return array;
}

// Call only with an array that ArrayOf accepted. The result borrows the array's memory, so the
// array must outlive it.
ArrayPixels PixelsOf(const py::array& array) {
    const py::dtype dtype = array.dtype();
    ArrayPixels pixels;
    pixels.data = static_cast<const uint8_t*>(array.data());
    pixels.height = int(array.shape(0));
    pixels.width = int(array.shape(1));
    pixels.channels = array.ndim() == 3 ? int(array.shape(2)) : 1;
    pixels.row_stride = array.strides(0);
    pixels.pixel_stride = array.strides(1);
    // A two-dimensional array has no channel axis, so the sample size stands in. A contiguous
    // uint16 matte then has pixel and channel strides of 2, which lets the row code treat it as
    // packed.
    pixels.channel_stride = array.ndim() == 3 ? array.strides(2) : dtype.itemsize();
    // Kind and size are enough to tell the four types apart because ArrayOf has let no others
    // through.
    pixels.type = dtype.kind() == 'f'
                      ? (dtype.itemsize() == 2 ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT)
                      : (dtype.itemsize() == 1 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    return pixels;
}

ChokeSetting ChokeOf(const py::object& choke) {
    const char* what = "choke: expected a number, or keyframes {frame: value, ...}";
    std::string text;
    if (py::hasattr(choke, "items") && !py::isinstance<py::array>(choke)) {
        // Each item is a (frame, value) pair, written value first: {10: 2.5} becomes a keyframe of
        // the form 2.5@10, and commas join several. The mapping's own order is kept.
        for (const py::handle key : py::iter(choke.attr("items")())) {
            const py::tuple pair = py::reinterpret_borrow<py::tuple>(key);
            text += (text.empty() ? "" : ",") + FormatReal(RealOf(what, pair[1])) + "@" +
                    FormatReal(RealOf(what, pair[0]));
        }
        // An empty mapping is caught here, so its message speaks of keyframes instead of an empty
        // text.
        if (text.empty()) throw py::value_error("choke: no keyframes");
    } else {
        text = FormatReal(RealOf(what, choke));
    }
    return Parsed([&] { return ParseChoke(text); });
}

// Arguments are checked one after another, so the first bad one decides the error. None for region
// or downsample leaves the default in place. Whether a region fits the frame is not tested here,
// as that depends on the image.
FrameSettings SettingsOf(const SettingsArgs& args) {
    FrameSettings settings;
    settings.choke = ChokeOf(args.choke);
    const std::string view = TextOf("view", args.view), edge = TextOf("edge", args.edge);
    settings.view = Parsed([&] { return ParseView(view); });
    settings.edge = Parsed([&] { return ParseEdge(edge); });
    settings.fill_colour = FlagOf("fill_colour", args.fill_colour);
    if (!args.region.is_none()) {
        const std::string region = RegionText(args.region);
        settings.region = Parsed([&] { return ParseRegion(region); });
    }
    if (!args.downsample.is_none()) {
        const std::string downsample = DownsampleText(args.downsample);
        std::tie(settings.downsample_x, settings.downsample_y) =
            Parsed([&] { return ParseDownsample(downsample); });
    }
    return settings;
}

// Fractional frames such as 12.5 are kept; infinities and NaN are refused.
double FrameOf(const py::object& frame) {
    const double value = RealOf("frame: expected a frame number", frame);
    if (!std::isfinite(value)) {
        throw py::value_error("frame " + std::string(py::str(frame)) +
                              ": expected a finite frame number");
    }
    return value;
}

int ThreadsOf(const py::object& threads) {
    const std::string text = IntegerText("threads: expected a whole number", threads);
    const auto count = ParseInt(text);
    // Catches both text that ParseInt cannot turn into a number and negative counts; 0 passes.
    if (!count || *count < 0) {
        throw py::value_error("threads " + text +
                              ": expected 0 (every core) or a count of threads");
    }
    return *count;
}

bool FlagOf(const char* name, const py::object& flag) {
    // NumPy's bool is not a subclass of Python's, so it needs its own test. The ints 0 and 1 are
    // refused.
    const py::object numpy_bool = py::module_::import("numpy").attr("bool_");
    if (!py::isinstance<py::bool_>(flag) && !py::isinstance(flag, numpy_bool)) {
        WrongType(std::string(name) + ": expected True or False", flag);
    }
    return flag.cast<bool>();
}
