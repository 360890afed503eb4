// The stand-in host's public interface: load a plug-in, make an instance, set its
// parameters, render frames. Used by the command, the benchmarks, the frei0r bridge
// and the tests.
//
//   auto plugin = lumetra::Plugin::load("build/Mattrim.lmx");
//   lumetra::Instance fx(plugin);
//   fx.set_constant(PARAM_CHOKE, 10.0);
//   lumetra::Image out = fx.render(in, {});
//
// Every failure is a lumetra::Error carrying a message that names the file or
// the fault, and the plug-in's code where one came back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/pixel_format.h"
#include "host/types.h"
#include "host/world.h"

namespace lumetra {

enum class Depth : int { Eight = 8, Sixteen = 16, Float = 32 };

size_t BytesPerPixel(Depth depth);     // 4, 8 or 16
uint32_t PixelFormatTag(Depth depth);  // PIXEL_FORMAT_8, _16 or _FLOAT

// Calls f.template operator()<Pixel>() for the pixel type of depth.
template <typename F>
void WithPixelType(Depth depth, F&& f) {
    ::WithPixelType(PixelFormatTag(depth), f);
}

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int32_t code = 0)
        : std::runtime_error(message), code_(code) {}
    int32_t code() const { return code_; }  // the plug-in's code, 0 for the host's own faults

private:
    int32_t code_;
};

// A frame in host layout: alpha first, straight alpha, 16-bit full is 32768.
// Rows are 64-byte aligned. x, y place the image in layer coordinates.
//
// An image may have a margin: spare pixels allocated around it, at negative rows
// and columns and beyond its width and height (rounded up to keep rows aligned).
// They are not the image's pixels: a render whose effect reaches beyond the frame
// uses the input's margin for the repeated edge and the output's for its work
// around the result, instead of copies of the whole frame. Such a render writes
// both margins, so an image with one is rendered from by one render at a time.
class Image {
public:
    Image() = default;
    Image(int width, int height, Depth depth, int margin = 0);  // zero-filled, margin too
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    Depth depth() const { return depth_; }
    int margin() const { return margin_; }
    int64_t row_bytes() const { return row_bytes_; }
    // Row y of the image; the margin's rows are at -margin() .. -1 and from height().
    uint8_t* row(int y) { return data_.get() + first_ + y * row_bytes_; }
    const uint8_t* row(int y) const { return data_.get() + first_ + y * row_bytes_; }
    size_t allocated_bytes() const;  // the pixels and the margin
    // What an image of that size, depth and margin allocates.
    static size_t bytes_for(int width, int height, Depth depth, int margin);
    template <typename P>
    P* pixels(int y) {
        return reinterpret_cast<P*>(row(y));
    }
    template <typename P>
    const P* pixels(int y) const {
        return reinterpret_cast<const P*>(row(y));
    }

    // A world viewing these pixels; extent_hint covers the whole image.
    EffectWorld world();

    int x = 0;
    int y = 0;

private:
    struct FreeAligned {
        void operator()(uint8_t* p) const;
    };
    int width_ = 0;
    int height_ = 0;
    Depth depth_ = Depth::Eight;
    int margin_ = 0;
    int64_t row_bytes_ = 0;
    int64_t first_ = 0;  // from the allocation to pixel 0, 0
    std::unique_ptr<uint8_t[], FreeAligned> data_;
};

// What the plug-in's descriptor says about it.
struct Descriptor {
    std::string kind;      // "eFKT"
    std::string name;      // display text, key stripped
    std::string category;  // display text, key stripped
    std::string match_name;
    std::string entry_point;  // from "8664"
    uint32_t version = 0;
    uint32_t out_flags = 0;
    uint32_t out_flags2 = 0;
};

// One parameter as the plug-in declared it through add_param.
struct ParamInfo {
    int index = 0;
    int type = 0;  // PARAM_TYPE_*
    std::string name;
    // popup
    std::vector<std::string> choices;
    int popup_default = 1;
    // slider, real units
    double valid_min = 0, valid_max = 0;
    double slider_min = 0, slider_max = 0;
    double slider_default = 0;
    int precision = 0;
};

// The parameter numbered `index`; throws Error when the effect declared none.
const ParamInfo& DeclaredParam(const std::vector<ParamInfo>& params, int index);

struct Keyframe {
    double frame;
    double value;  // real units; a popup's choice counted from 1
};

// Host callbacks and suite functions that a test can make fail.
enum class HostCall {
    CheckoutParam,
    CheckinParam,
    AddParam,
    LoadStringTable,
    ReleaseStringTable,
    NewHandle,  // fails by returning null
    DisposeHandle,
    Iterate8,
    Iterate16,
    IterateFloat,
    AcquireSuite,
    ReleaseSuite,
    GetPixelFormat,
    Blur,
    CheckoutLayer,
    CheckoutLayerPixels,
    CheckoutOutput,
};

struct Counters {
    int64_t suites_acquired = 0;
    int64_t suites_released = 0;
    int64_t params_checked_out = 0;
    int64_t params_checked_in = 0;
    int64_t handles_alive = 0;
};

// Faults of a plug-in found by the host (unreleased suites, undisposed handles,
// texts cut to fit, parameters never checked in). Each is also kept in
// Plugin::faults(); with no reporter they go to stderr.
using FaultReporter = std::function<void(const std::string& fault)>;

// A host call armed to fail: the skip+1-th call fails with code (0: kHostErrInjected).
struct FailOnce {
    HostCall call;
    int32_t code = 0;
    int skip = 0;
};

struct LoadOptions {
    FaultReporter faults;
    std::vector<FailOnce> fail;  // armed for global setup, about and setdown
};

class Plugin {
public:
    // Opens the file, reads and checks its descriptor, runs global setup.
    static std::shared_ptr<Plugin> load(const std::string& path, FaultReporter faults = {});
    static std::shared_ptr<Plugin> load(const std::string& path, const LoadOptions& options);
    ~Plugin();  // setdown; faults found at unload go to the reporter

    const std::string& path() const;
    const Descriptor& descriptor() const;
    std::string about();  // "#{cr}" turned into line breaks

    std::vector<std::string> faults() const;  // found so far
    Counters counters() const;  // calls of global setup, about and setdown; live handles

    struct State;
    State& state();

private:
    explicit Plugin(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Proxy resolution as the host computes it: a side becomes ceil(side x num / den),
// a start floor(start x num / den), negative starts too.
int32_t ProxySize(int32_t side, RationalScale factor);
int32_t ProxyStart(int32_t start, RationalScale factor);
// Where the proxy of `image` lies, in proxy layer coordinates.
IntRect ProxyBounds(const Image& image, RationalScale fx, RationalScale fy);

// The frame rate of a render that names none, and of the commands outside a render.
constexpr double kDefaultFps = 24;

// The finest downsample factor the host renders is 1/kMaxDownsampleDen.
constexpr uint32_t kMaxDownsampleDen = 1 << 16;

// What the effect sees beyond the input frame's edge when its blur reaches there.
enum class Edge {
    Transparent,  // nothing: a layer that ends there
    Repeat,       // the frame's edge pixels repeated: a picture that goes on
};

struct RenderOptions {
    double frame = 0;  // frame number; current_time = frame x time_step
    double fps = kDefaultFps;
    RationalScale downsample_x{1, 1};
    RationalScale downsample_y{1, 1};
    // Two-phase render of this rectangle (proxy pixels when downsampled).
    std::optional<IntRect> region;
    bool two_phase = false;  // whole frame through the two-phase path
    // Repeat renders in two phases, the whole frame too: only the effect's
    // widened input request says how far beyond the edge it reads.
    Edge edge = Edge::Transparent;
    // Before the render, colour under alpha 0 is filled from the nearest visible
    // pixels, so a spread shows the object's colour at its new edge.
    bool fill_colour = false;
};

class Instance {
public:
    explicit Instance(std::shared_ptr<Plugin> plugin);  // parameter setup
    ~Instance();
    Instance(Instance&&) noexcept;
    Instance& operator=(Instance&&) noexcept;

    const std::vector<ParamInfo>& params() const;
    void set_constant(int index, double value);
    void set_keyframes(int index, std::vector<Keyframe> keys);

    void set_threads(int threads);         // 0: all cores
    void set_pixel_limit(int64_t pixels);  // frames larger than this are refused

    // Output is the input's size (the proxy size when downsampled, the region's when
    // a region is given, with x, y set to its place).
    Image render(const Image& input, const RenderOptions& options);
    // The same into a caller's image of the right size, for repeated renders.
    void render_into(const Image& input, const RenderOptions& options, Image& output);
    // The largest rectangle the effect's output can cover for this input, as its
    // pre-render reports it (layer coordinates of the proxy when downsampled); the
    // input's own bounds for an effect that does not render in two phases.
    IntRect output_bounds(const Image& input, const RenderOptions& options);
    // How far beyond a layer on `bounds` a full-size render of it reads and writes:
    // the margin with which input and output images spare the render its copies.
    // 0 for an effect that does not render in two phases, and when downsampled.
    int reach(const IntRect& bounds, Depth depth, const RenderOptions& options);

    Counters counters() const;
    // The next `skip`+1-th call of `call` fails with `code` (NewHandle returns null).
    void fail_once(HostCall call, int32_t code, int skip = 0);

    struct State;

private:
    std::shared_ptr<Plugin> plugin_;
    std::unique_ptr<State> state_;
};

// Frees what the host keeps on the calling thread for its next renders (the blur's
// plane, a quarter of a frame): for a thread that renders no more frames.
void ReleaseThreadMemory();

}  // namespace lumetra
