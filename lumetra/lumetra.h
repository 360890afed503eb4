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
#include <string_view>
#include <vector>

#include "host/pixel_format.h"
#include "host/rect.h"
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
    // Where the image lies in layer coordinates; edges past the int32 range stop there.
    IntRect bounds() const { return Offset({0, 0, width_, height_}, x, y); }
    // Row y of the image; the margin's rows are at -margin() .. -1 and from height().
    uint8_t* row(int y) { return data_.get() + first_ + y * row_bytes_; }
    const uint8_t* row(int y) const { return data_.get() + first_ + y * row_bytes_; }
    size_t allocated_bytes() const { return capacity_; }  // the pixels and the margin
    // What an image of that size, depth and margin allocates.
    static size_t bytes_for(int width, int height, Depth depth, int margin);
    // This image's memory as an image of another size and depth without a margin,
    // its bytes as they were, where its allocation holds one; false, and unchanged,
    // where it does not. allocated_bytes() stays what it was.
    bool reshape(int width, int height, Depth depth);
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
    size_t capacity_ = 0;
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

// Faults of a plug-in found by the host (unreleased suites, undisposed handles,
// texts cut to fit, parameters never checked in). Each is also kept in
// Plugin::faults(); with no reporter they go to stderr.
using FaultReporter = std::function<void(const std::string& fault)>;

class Plugin {
public:
    // Opens the file, reads and checks its descriptor, runs global setup.
    static std::shared_ptr<Plugin> load(const std::string& path, FaultReporter faults = {});
    ~Plugin();  // setdown; faults found at unload go to the reporter

    const std::string& path() const;
    const Descriptor& descriptor() const;
    std::string about();  // "#{cr}" turned into line breaks

    std::vector<std::string> faults() const;  // found so far

    // The host's own record of the plug-in, opaque outside the host.
    struct State;
    explicit Plugin(std::unique_ptr<State> state);  // a loaded one, as load makes it
    State& state();
    const State& state() const;

private:
    std::unique_ptr<State> state_;
};

// Proxy resolution as the host computes it: a side becomes ceil(side x num / den),
// a start floor(start x num / den), negative starts too.
int32_t ProxySize(int32_t side, RationalScale factor);
int32_t ProxyStart(int32_t start, RationalScale factor);
// Where the proxy of `rect` lies, in proxy layer coordinates: its start as
// ProxyStart, its sides as ProxySize; edges past the int32 range stop there.
IntRect ProxyRect(const IntRect& rect, RationalScale fx, RationalScale fy);
// ProxyRect of the image's bounds.
IntRect ProxyBounds(const Image& image, RationalScale fx, RationalScale fy);
// The image shrunk to its proxy, placed at ProxyBounds. Each proxy pixel is the
// area-weighted mean of the image pixels it covers, over the part that lies in
// the image; colors are weighted by alpha (they are straight), and where the
// covered alpha is all 0 they are plain means. 8 and 16 bits round half up.
Image ShrinkLayer(const Image& layer, RationalScale fx, RationalScale fy, int threads);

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
    // What the render works on, where the caller keeps it from an earlier render of
    // the same input: MakeLayer of the input with these options. It spares the
    // render its colour fill and its proxy.
    const Image* layer = nullptr;
};

// What a render of `input` with `options` works on: the input with its colour
// under alpha 0 filled where fill_colour asks for it, shrunk to its proxy where
// downsampled; an empty image where it works on the input itself. `threads` as
// Instance::set_threads.
Image MakeLayer(const Image& input, const RenderOptions& options, int threads = 0);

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
    // Where render() places its output for this input and these options: the
    // input's bounds, its proxy's when downsampled, the region when one is given.
    IntRect render_rect(const Image& input, const RenderOptions& options);
    // The largest rectangle the effect's output can cover for this input, as its
    // pre-render reports it (layer coordinates of the proxy when downsampled); the
    // input's own bounds for an effect that does not render in two phases.
    IntRect output_bounds(const Image& input, const RenderOptions& options);
    // How far beyond a layer on `bounds` a full-size render of it reads and writes:
    // the margin with which input and output images spare the render its copies.
    // 0 for an effect that does not render in two phases, and when downsampled.
    int reach(const IntRect& bounds, Depth depth, const RenderOptions& options);

    // The host's own record of the instance, opaque outside the host.
    struct State;
    State& state();
    const State& state() const;

private:
    std::shared_ptr<Plugin> plugin_;
    std::unique_ptr<State> state_;
};

// Texts as the host reads them from a plug-in, for code that reads the plug-in's
// own tables as the host would, and for lists.
//
// The pieces between separators, views into text: "a,,b" gives an empty middle
// piece, "a," an empty last one, "" one empty piece. Popup choices are split at '|'.
std::vector<std::string_view> Split(std::string_view text, char separator);
// A text of the form key "=" default: the part after the first "=", the part a user
// sees; a text without one is shown whole.
std::string_view DisplayText(std::string_view text);
// The host's text markup "#{cr}" as line breaks.
std::string WithLineBreaks(std::string_view text);

// Frees what the host keeps on the calling thread for its next renders (the blur's
// plane, a quarter of a frame): for a thread that renders no more frames.
void ReleaseThreadMemory();

// The instruction set the host's blur runs on this processor ("AVX2", "NEON"...),
// for benchmarks to say what they measured.
const char* BlurInstructionSet();

}  // namespace lumetra
