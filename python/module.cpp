// The mattrim Python module: the effect on NumPy arrays, through the host library
// and the frame core `mattrim render` uses.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/errors.h"
#include "host/codes.h"
#include "python/arguments.h"
#include "python/effect_location.h"
#include "python/loaded_effect.h"
#include "python/render_array.h"

namespace {

// A library that cannot be loaded is a file that cannot be opened: OSError.
template <typename Load>
std::shared_ptr<LoadedEffect> Loaded(Load&& load) {
    try {
        // Only lumetra::Error is turned into OSError here; whatever else `load` throws passes
        // through unchanged. Catching it at this point matters, because the module's translator
        // would make the same error a RuntimeError.
        return load();
    } catch (const lumetra::Error& e) {
        PyErr_SetString(PyExc_OSError, e.what());
        // error_already_set takes over the Python error that is pending when it is constructed, so
        // PyErr_SetString has to come first, and both need the GIL.
        throw py::error_already_set();
    }
}

// The effect mattrim.choke renders with, loaded on its first call.
std::shared_ptr<LoadedEffect> DefaultEffect() {
    static std::mutex mutex;
    static std::shared_ptr<LoadedEffect> effect;
    std::lock_guard lock(mutex);
    // The lock is held through the load, so two first calls cannot load twice. When the load
    // throws, `effect` stays null and the next call tries again; once set, it lives as long as the
    // process.
    if (!effect) effect = Loaded([] { return LoadEffect(DefaultEffectPath()); });
    return effect;
}

// With None, the Effect shares one LoadedEffect with mattrim.choke, and so its idle instances,
// kept images and result memory. A given path gets a LoadedEffect from its own LoadEffect call,
// with no lookup among those loaded before.
std::shared_ptr<LoadedEffect> EffectAt(const py::object& plugin) {
    if (plugin.is_none()) return DefaultEffect();
    const py::object path = py::module_::import("os").attr("fspath")(plugin);
    // os.fspath returns str or bytes and raises TypeError for anything else, so what fails this
    // test is bytes, as the message says.
    if (!py::isinstance<py::str>(path)) {
        throw py::type_error("plugin: expected a path as str, got bytes");
    }
    return Loaded([&] { return LoadEffect(path.cast<std::string>()); });
}

// The Python arguments as they came, not yet checked. Both callers fill this by position with
// nested braces, so a change in the order of fields here or in SettingsArgs must be made in the
// `render` and `choke` lambdas too.
struct RenderArgs {
    py::object image;
    SettingsArgs settings;
    py::object frame = py::float_(0.0);
    py::object premultiplied, threads;
};

// The arguments checked with the GIL held; the render without it, but for the
// moment the result array is made.
py::object Render(LoadedEffect& effect, const RenderArgs& args) {
    // `array`, `dtype` and `result` are declared outside the block that releases the GIL: their
    // reference counts then change only while it is held, and the input array stays alive for the
    // whole render.
    const py::array array = ArrayOf(args.image);
    ArrayRender render;
    // Each of these conversions reads Python objects, so they all come before the release. Their
    // order also decides which complaint the caller sees when several arguments are wrong.
    render.settings = SettingsOf(args.settings);
    render.frame = FrameOf(args.frame);
    render.premultiplied = FlagOf("premultiplied", args.premultiplied);
    render.threads = ThreadsOf(args.threads);
    const ArrayPixels pixels = PixelsOf(array);
    const py::dtype dtype = array.dtype();
    const bool matte_2d = array.ndim() == 2;
    py::object result;
    {
        // The destructor takes the GIL back on an exception too, so an error from RenderArray
        // reaches the translators, which set Python errors, with the GIL held.
        py::gil_scoped_release release;
        RenderArray(effect, pixels, render, [&](int height, int width, int channels) {
            // RenderArray calls this once, on the calling thread, when the result's size is known.
            // `out` is declared after the acquire and so destroyed before the GIL is let go again.
            py::gil_scoped_acquire acquire;
            // A 2-D input gives a 2-D result, and any other keeps its channel axis: (1080, 1920)
            // returns (1080, 1920), (1080, 1920, 1) returns (1080, 1920, 1), and RGB of (1080,
            // 1920, 3) returns (1080, 1920, 4).
            py::array out =
                ResultArray(effect.results, dtype,
                            matte_2d ? std::vector<py::ssize_t>{height, width}
                                     : std::vector<py::ssize_t>{height, width, channels});
            const OutputPixels written{static_cast<uint8_t*>(out.mutable_data()), height, width,
                                       channels, pixels.type};
            // Moving the handle leaves the pixel memory where it is, so the pointer in `written`
            // stays valid while RenderArray fills it without the GIL. If the render throws after
            // this, `result` drops the array and its buffer goes back to effect.results.
            result = std::move(out);
            return written;
        });
    }
    return result;
}

py::dict ParamDict(const lumetra::ParamInfo& p) {
    py::dict d;
    d["index"] = p.index;
    d["name"] = p.name;
    switch (p.type) {
        case PARAM_TYPE_POPUP: {
            d["type"] = "popup";
            d["choices"] = p.choices;
            // popup_default counts from 1: with three choices, a default of 2 gives index 1, the
            // second choice. A default of 0, or of 4, falls outside the list and is reported as
            // None instead of being read out of bounds.
            const int at = p.popup_default - 1;
            d["default"] = at >= 0 && at < int(p.choices.size())
                               ? py::object(py::str(p.choices[size_t(at)]))
                               : py::object(py::none());
            break;
        }
        case PARAM_TYPE_FIXED_SLIDER:
            d["type"] = "slider";
            d["valid_min"] = p.valid_min;
            d["valid_max"] = p.valid_max;
            d["slider_min"] = p.slider_min;
            d["slider_max"] = p.slider_max;
            d["default"] = p.slider_default;
            d["precision"] = p.precision;
            break;
        case PARAM_TYPE_LAYER:
            d["type"] = "layer";
            break;
        default:
            // For a type without a case above, the host's own type value is passed on in place of
            // a name, so the parameter still appears in the list.
            d["type"] = p.type;
    }
    return d;
}

// The descriptor, path and about text come from the plugin, but the parameters are read from an
// instance, hence the lease. The GIL is held throughout, since nearly every step builds a Python
// object.
py::dict Info(LoadedEffect& effect) {
    lumetra::Plugin& plugin = *effect.plugin;
    const lumetra::Descriptor& d = plugin.descriptor();
    py::dict descriptor;
    descriptor["kind"] = d.kind;
    descriptor["name"] = d.name;
    descriptor["category"] = d.category;
    descriptor["match_name"] = d.match_name;
    descriptor["entry_point"] = d.entry_point;
    descriptor["version"] = d.version;
    descriptor["out_flags"] = d.out_flags;
    descriptor["out_flags2"] = d.out_flags2;
    py::list params;
    {
        InstanceLease lease(effect);
        for (const lumetra::ParamInfo& p : (*lease).params()) params.append(ParamDict(p));
        // Reached only when every parameter was converted; an exception before it leaves the lease
        // to drop the instance. Once given back, the instance may serve a render on another
        // thread, so nothing here may use it afterwards.
        lease.give_back();
    }
    py::dict info;
    info["path"] = plugin.path();
    info["descriptor"] = descriptor;
    info["about"] = plugin.about();
    info["parameters"] = params;
    return info;
}

constexpr const char* kModuleDoc = R"(Mattrim on NumPy arrays.

Chokes (shrinks) or spreads (grows) an image's alpha matte: the alpha is blurred and
re-thresholded through a narrow level window, so the edge moves and stays sharp. The
pixels are those `mattrim render` writes for a file holding the same samples.

    import OpenImageIO as oiio, mattrim
    rgba = oiio.ImageBuf("plate.exr").get_pixels(oiio.HALF)  # OpenEXR: premultiplied
    oiio.ImageBuf(mattrim.choke(rgba, 4, premultiplied=True)).write("choked.exr")

mattrim.choke renders once with the effect found beside the module or where it was
installed; mattrim.Effect loads one (of a path given) for repeated renders.)";

// The arguments both renders take, explained once for both docstrings.
constexpr const char* kImageArgument = R"(
image          a NumPy array (height, width, channels) or (height, width) of uint8,
               uint16, float16 or float32: 4 channels RGBA; 3 RGB, taken as opaque
               (the result has the alpha the effect made: 4 channels); 2 gray and
               alpha; 1, or a 2-D array, a matte alone, whose result is the new matte.
               Integers span 0 to their largest value, floats 0 to 1 (float color
               outside that range is kept). Any strides; read-only arrays too.)";

// Each shared piece starts with a line break and ends without one, so they join in any order. This
// one stands apart from the others because kRenderDoc continues the choke entry with its keyframe
// lines.
constexpr const char* kChokeArgument = R"(
choke          Choke Matte, -100 to 100 (Effect.info() gives the range): positive
               moves the edge inward, negative outward (4: about 2.4 pixels), 0 leaves
               the image as it is. Thin features go first.)";

constexpr const char* kSharedArguments = R"(
view           "final": the image with its new alpha; "matte": the new matte alone,
               as opaque gray.
premultiplied  True when the color is multiplied by alpha (OpenEXR files, for
               one); the result is premultiplied too.
edge           what lies past the image's edge: "repeat", its edge pixels, for a
               picture that goes on; "transparent", nothing, for a layer that ends.
fill_colour    True: the color under alpha 0 is first filled from the nearest
               visible pixels, so a spread shows the object's color at its new edge.
threads        threads to render on; 0: every core.

In the final view, a pixel whose alpha the render leaves as it was keeps the
image's own samples. Raises TypeError or ValueError, with one line, for an argument
it cannot take; RuntimeError when the effect fails. The GIL is released while it
renders.)";

// Joined when the library's static objects are built, before the module function below takes its
// c_str(). The signature is written by hand, so its defaults must be kept in step with the py::arg
// values given to m.def.
const std::string kChokeDoc =
    std::string(
        R"(choke(image, choke, *, view="final", premultiplied=False, edge="repeat", fill_colour=False, threads=0) -> numpy.ndarray

Chokes (positive) or spreads (negative) the alpha matte of `image` and returns the
result as a new array of its dtype; `image` itself is not changed.
)") +
    kImageArgument + kChokeArgument + kSharedArguments;

// As with kChokeDoc, the first line repeats the names and defaults bound to `render` below and
// must change with them.
const std::string kRenderDoc =
    std::string(
        R"(render(image, *, choke=0, view="final", frame=0, region=None, downsample=None, premultiplied=False, edge="repeat", fill_colour=False, threads=0) -> numpy.ndarray

Renders `image` as mattrim.choke does, at a frame, a region or a proxy.
)") +
    kImageArgument + kChokeArgument + R"(
               Or keyframes, {frame: value, ...}: linear between keys, held outside
               them.
frame          the frame number the keyframes are read at.
region         (x0, y0, x1, y1), x1 and y1 exclusive: only that rectangle is
               rendered and returned; it must lie within the image, in proxy pixels
               when downsampled. Pixels start at 0, 0, the image's top left.
downsample     a proxy: fractions.Fraction(1, 2) or "1/2" renders at half size,
               (fx, fy) or "1/2,1/3" the two directions apart; each N/D with
               1 <= N <= D <= 65536.)" +
    kSharedArguments;

constexpr const char* kEffectDoc = R"(Effect(plugin=None)

The effect library loaded once, for repeated renders: from the path `plugin`, or
where mattrim.choke finds it (beside the module, or installed). Safe to render from
several Python threads at once, each with settings of its own. The host images of
its last renders (1 GiB at most) are kept for the next of the same size, until the
Effect is deleted. Raises OSError when the library cannot be loaded.)";

// The keys named here are those Info and ParamDict set; a key added or renamed there needs the
// same change in this text.
constexpr const char* kInfoDoc = R"(info() -> dict

What the host reads from the loaded library: "path"; "descriptor" (kind, name,
category, match_name, entry_point, version, out_flags, out_flags2); "about", the
about text; and "parameters", one dict each (index, name, type: "layer", "popup"
with choices and default, or "slider" with valid_min, valid_max, slider_min,
slider_max, default and precision).)";

}  // namespace

PYBIND11_MODULE(mattrim, m) {
    // The docstrings open with signatures of their own, with the types of mattrim.pyi.
    py::options options;
    // The option acts on functions defined while `options` lives, so it has to precede every
    // definition below; its destructor restores the earlier setting at the end of the module
    // function.
    options.disable_function_signatures();
    m.doc() = kModuleDoc;
    m.attr("__version__") = MATTRIM_VERSION;
    // An exception that neither handler catches leaves the lambda and goes to pybind11's other
    // translators: a py::type_error still becomes TypeError, and std::bad_alloc from ResultArray
    // becomes MemoryError.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const UsageError& e) {
            // The temporary string lives until the end of this statement, which is enough, as
            // PyErr_SetString makes a Python string of its own from the text.
            PyErr_SetString(PyExc_ValueError, WithoutDashes(e.what()).c_str());
        } catch (const lumetra::Error& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    });

    // The shared_ptr holder matches what EffectAt returns, and lets several Python Effect objects
    // and DefaultEffect's static own one LoadedEffect together.
    py::class_<LoadedEffect, std::shared_ptr<LoadedEffect>>(m, "Effect", kEffectDoc)
        .def(py::init(&EffectAt), py::arg("plugin") = py::none())
        .def_property_readonly(
            "path", [](const LoadedEffect& e) { return e.plugin->path(); },
            "The path of the loaded library.")
        .def("info", &Info, kInfoDoc)
        .def(
            "render",
            [](LoadedEffect& effect, const py::object& image, const py::object& choke,
               const py::object& view, const py::object& frame, const py::object& region,
               const py::object& downsample, const py::object& premultiplied,
               const py::object& edge, const py::object& fill_colour, const py::object& threads) {
                // The inner braces follow the order of SettingsArgs, not that of the Python
                // signature. All arguments arrive as py::object, so the checks in Render decide
                // what is accepted and how a refusal is worded, not pybind11's overload matching.
                return Render(effect, {image,
                                       {choke, view, edge, fill_colour, region, downsample},
                                       frame,
                                       premultiplied,
                                       threads});
            },
            kRenderDoc.c_str(), py::arg("image"), py::kw_only(), py::arg("choke") = 0,
            py::arg("view") = "final", py::arg("frame") = 0, py::arg("region") = py::none(),
            py::arg("downsample") = py::none(), py::arg("premultiplied") = false,
            py::arg("edge") = "repeat", py::arg("fill_colour") = false, py::arg("threads") = 0);

    m.def(
        "choke",
        [](const py::object& image, const py::object& choke, const py::object& view,
           const py::object& premultiplied, const py::object& edge, const py::object& fill_colour,
           const py::object& threads) {
            // DefaultEffect runs before Render checks anything, so on a first call a library that
            // cannot be loaded raises OSError even if an argument is wrong as well. The None
            // values and frame 0.0 stand for region, downsample and frame, which this function
            // does not offer, and match the defaults of Effect.render.
            return Render(*DefaultEffect(),
                          {image,
                           {choke, view, edge, fill_colour, py::none(), py::none()},
                           py::float_(0.0),
                           premultiplied,
                           threads});
        },
        kChokeDoc.c_str(), py::arg("image"), py::arg("choke"), py::kw_only(),
        py::arg("view") = "final", py::arg("premultiplied") = false, py::arg("edge") = "repeat",
        py::arg("fill_colour") = false, py::arg("threads") = 0);
}
