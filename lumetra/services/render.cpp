// Rendering a frame: whole through CMD_RENDER, or a rectangle in two phases
// through CMD_PRE_RENDER and CMD_REGION_RENDER; a proxy render first shrinks
// the layer and then works in proxy pixels throughout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "blur/blur.h"
#include "blur/blur_targets.h"
#include "frames/fill_colour.h"
#include "frames/frame_call.h"
#include "host/codes.h"
#include "host/rect.h"
#include "host/two_phase.h"
#include "services/commands.h"
#include "services/layer_checkout.h"
#include "services/params.h"
#include "services/text.h"

namespace lumetra {

namespace {

constexpr uint32_t kAllChannels = 0xF;  // alpha, red, green, blue
// Leaves room in 32 bits: 2^30 plus the 2^16 by which a repeat edge may extend a checkout is still
// well below 2^31.
constexpr int64_t kMaxPlacement = int64_t(1) << 30;

EffectRef InstanceRef(Instance::State& s) { return reinterpret_cast<EffectRef>(&s); }

bool IsFullSize(const RenderOptions& o) { return IsIdentity(o.downsample_x, o.downsample_y); }

// The numerator is tested for less than 1 before it is converted to unsigned, so a negative one
// cannot pass as a large number. 1/1 is accepted, 3/2 is not.
void CheckFraction(const char* what, RationalScale f) {
    if (f.num < 1 || f.den < 1 || uint32_t(f.num) > f.den || f.den > kMaxDownsampleDen) {
        throw Error(std::string(what) + " " + std::to_string(f.num) + "/" + std::to_string(f.den) +
                    " is not a downsample factor (1 <= num <= den <= " +
                    std::to_string(kMaxDownsampleDen) + ")");
    }
}

// Where the input lies, in 64 bits: its placement is checked before any sum of it
// is formed in 32.
struct Extent {
    int64_t x, y, width, height;
};

Extent ExtentOf(const Image& image) { return {image.x, image.y, image.width(), image.height()}; }

Extent ExtentOf(const IntRect& r) { return {r.left, r.top, Width(r), Height(r)}; }

// Throws on the first option that cannot be rendered, before the effect is called. It reads the
// instance's settings, so its callers hold the `busy` lock.
void CheckOptions(const Instance::State& s, const Extent& input, Depth depth,
                  const RenderOptions& o) {
    const Descriptor& d = s.plugin->descriptor;
    // The rate travels in thousandths: below half of one the effect would see a time
    // scale of 0.
    if (!std::isfinite(o.fps) || o.fps * kTimeUnitsPerFrame < 0.5 ||
        o.fps * kTimeUnitsPerFrame > 4e9) {
        throw Error("frame rate " + std::to_string(o.fps) + " is not usable");
    }
    // The frame times kTimeUnitsPerFrame must fit the signed 32-bit current_time that FrameCommand
    // fills.
    if (!std::isfinite(o.frame) ||
        std::fabs(o.frame) * kTimeUnitsPerFrame > std::numeric_limits<int32_t>::max()) {
        throw Error("frame " + std::to_string(o.frame) + " is out of range");
    }
    CheckFraction("downsample_x", o.downsample_x);
    CheckFraction("downsample_y", o.downsample_y);
    const int64_t width = input.width, height = input.height;
    if (width < 1 || height < 1) throw Error("the input frame is empty");
    // Well inside 32 bits, so neither the host's rectangles nor the effect's widening
    // of its request by the blur's reach can overflow.
    if (std::abs(input.x) > kMaxPlacement || std::abs(input.y) > kMaxPlacement ||
        input.x + width > kMaxPlacement || input.y + height > kMaxPlacement) {
        throw Error("the input frame at " + std::to_string(input.x) + ", " +
                    std::to_string(input.y) +
                    " lies outside the layer coordinates the host "
                    "handles (within 2^30 of 0)");
    }
    // The product cannot overflow: the placement check leaves both sides at no more than 2^31, so
    // it is at most 2^62.
    if (width * height > s.pixel_limit) {
        throw Error("frame of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels exceeds the limit of " + std::to_string(s.pixel_limit));
    }
    // The descriptor's flags can stand for the effect's own, because loading fails when global
    // setup reports different ones.
    if (depth == Depth::Sixteen && !(d.out_flags & OUT_FLAG_DEEP_COLOR)) {
        throw Error(s.plugin->path + ": the effect does not handle 16-bit frames");
    }
    if (depth == Depth::Float && !(d.out_flags2 & OUT_FLAG2_FLOAT_COLOR)) {
        throw Error(s.plugin->path + ": the effect does not handle float frames");
    }
    if ((o.region || o.two_phase) && !(d.out_flags2 & OUT_FLAG2_REGION_RENDER)) {
        throw Error(s.plugin->path + ": the effect does not render in two phases");
    }
    if (o.edge == Edge::Repeat && !(d.out_flags2 & OUT_FLAG2_REGION_RENDER)) {
        throw Error(s.plugin->path +
                    ": the effect does not render in two phases, which the "
                    "repeat edge needs");
    }
}

// The output rectangle in layer coordinates of the (proxy) layer.
IntRect WantedRect(const IntRect& layer_rect, const RenderOptions& o) {
    // A region that misses the layer gives an empty rectangle, which render_into answers without
    // calling the effect.
    return o.region ? Intersect(*o.region, layer_rect) : layer_rect;
}

IntRect LayerRect(const Image& input, const RenderOptions& o) {
    return IsFullSize(o) ? input.bounds() : ProxyBounds(input, o.downsample_x, o.downsample_y);
}

// One command's records and context, used for a single call. `records` must stay declared before
// `ctx`, which is built from it, since members are initialised in order of declaration.
struct FrameCommand {
    CommandRecords records;
    CallContext ctx;

    FrameCommand(Instance::State& s, FrameCall& frame, int32_t command, const RenderOptions& o)
        : records(InstanceRef(s), s.plugin->global_data),
          ctx(ContextFor(*s.plugin, &s, command, records)) {
        // Fractions of a frame survive in the time units; HostCheckoutParam turns time and scale
        // back into a frame number.
        records.in.current_time = int32_t(std::lround(o.frame * kTimeUnitsPerFrame));
        records.in.time_step = kTimeUnitsPerFrame;
        // CheckOptions keeps the product between 0.5 and 4e9, so it rounds to at least 1 and fits
        // 32 unsigned bits.
        records.in.time_scale = uint32_t(std::lround(o.fps * kTimeUnitsPerFrame));
        records.in.downsample_x = {o.downsample_x.num, o.downsample_x.den};
        records.in.downsample_y = {o.downsample_y.num, o.downsample_y.den};
        // The layer callbacks find the frame through this pointer and refuse to work without it.
        ctx.frame = &frame;
        ctx.fps = o.fps;
    }

    void run(const char* what, ParamDef** params, EffectWorld* output, void* extra) {
        int32_t code = CallEntry(ctx, params, output, extra);
        if (code != 0) throw CommandError(ctx, what, code);
    }
};

// Passes the layer, the parameters at the frame's time and the output directly to the effect. Used
// only without a region, so the output covers the whole layer rectangle. The effect gets pointers
// to locals, which live until the command returns.
void RenderWhole(Instance::State& s, FrameCall& frame, const RenderOptions& o, Image& output) {
    FrameCommand command(s, frame, CMD_RENDER, o);
    ParamDef layer{};
    layer.param_type = PARAM_TYPE_LAYER;
    layer.u.layer.world = ViewOf(*frame.layer, frame.layer_rect);
    AddWorld(frame.worlds, layer.u.layer.world, false);
    std::vector<ParamDef> values;
    // `params` keeps pointers into `values`; without the reserve, a growing vector would move its
    // elements and leave them dangling.
    values.reserve(s.params.size());
    // The layer takes place 0, so the parameter declared as number n is found at params[n].
    std::vector<ParamDef*> params{&layer};
    for (const HostParam& p : s.params) {
        params.push_back(&values.emplace_back(ParamDefAt(p, o.frame)));
        AddParamTextFields(command.ctx, values.back());
    }
    EffectWorld out = ViewOf(output, frame.layer_rect);
    AddWorld(frame.worlds, out, true);
    command.run("render", params.data(), &out, nullptr);
}

// `rect` is in layer coordinates and must lie within both images, which have the same depth;
// subtracting an image's own x and y gives its pixel. With to.x at 10, a rect.left of 15 starts 5
// pixels into the row.
void CopyRect(const Image& from, Image& to, const IntRect& rect) {
    size_t bpp = BytesPerPixel(to.depth());
    size_t bytes = size_t(Width(rect)) * bpp;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::memcpy(to.row(y - to.y) + size_t(rect.left - to.x) * bpp,
                    from.row(y - from.y) + size_t(rect.left - from.x) * bpp, bytes);
    }
}

// Transparent black on `rect`, which lies inside the image and its margin.
void ClearRect(Image& image, const IntRect& rect) {
    const EffectWorld view = ViewOf(image, rect);
    for (int y = 0; y < view.height; ++y) {
        // Steps by row_bytes but clears just the view's width, so pixels of the larger image
        // beside the rectangle are left alone.
        std::memset(static_cast<uint8_t*>(view.data) + y * view.row_bytes, 0,
                    size_t(view.width) * BytesPerPixel(image.depth()));
    }
}

// Transparent black outside `keep`: the effect made nothing there.
void ClearOutside(Image& image, const IntRect& keep) {
    size_t bpp = BytesPerPixel(image.depth());
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.row(y);
        int ly = y + image.y;
        // An empty `keep` clears the whole image, which RenderTwoPhase uses for an empty result
        // and for a fresh scratch image.
        if (IsEmpty(keep) || ly < keep.top || ly >= keep.bottom) {
            std::memset(row, 0, size_t(image.width()) * bpp);
            continue;
        }
        // Clamped, since `keep` may reach beyond the image, and `right` no lower than `left`, so
        // neither size below goes negative. For an image at x 10, 100 wide, and a `keep` from 30
        // to 60, pixels 0 to 19 and 50 to 99 are cleared.
        int left = std::clamp(keep.left - image.x, 0, image.width());
        int right = std::clamp(keep.right - image.x, left, image.width());
        std::memset(row, 0, size_t(left) * bpp);
        std::memset(row + size_t(right) * bpp, 0, size_t(image.width() - right) * bpp);
    }
}

// Besides the returned report, the call leaves its mark in frame.checkouts, which
// HostCheckoutLayer fills while the effect runs. RenderTwoPhase and Instance::reach read the
// rectangles from there.
PreRenderOutput PreRender(Instance::State& s, FrameCall& frame, const RenderOptions& o,
                          const IntRect& wanted) {
    PreRenderInput input{};
    input.request.rect = wanted;
    input.request.channel_mask = kAllChannels;
    // Zeroed, so a field the effect does not write holds no stray value.
    PreRenderOutput reported{};
    PreRenderCallbacks pre_cb{HostCheckoutLayer};
    PreRenderExtra pre{&input, &reported, &pre_cb};
    FrameCommand(s, frame, CMD_PRE_RENDER, o).run("pre-render", nullptr, nullptr, &pre);
    return reported;
}

// Asks the effect what it will produce, lays out an output world large enough for its work, runs
// the region render into it, and brings the result into `output` with everything around it
// cleared. The checkouts made in pre-render must stay in `frame`, because the region render
// fetches pixels by their ids.
void RenderTwoPhase(Instance::State& s, FrameCall& frame, const RenderOptions& o,
                    const IntRect& wanted, Image& output) {
    const PreRenderOutput reported = PreRender(s, frame, o, wanted);

    // The effect may report more than was asked for; pixels outside `wanted` have no place in the
    // output.
    IntRect result = Intersect(reported.result_rect, wanted);
    if (IsEmpty(result)) {
        ClearOutside(output, result);
        return;
    }
    // The output world spans the input the effect checked out, so its in-place
    // second blur pass still has the neighbours of the result's border pixels.
    IntRect world_rect = result;
    // A result from 0 to 100 with a checkout from -10 to 110 gives a world 120 pixels wide.
    for (const auto& [id, rect] : frame.checkouts) world_rect = Union(world_rect, rect);
    Image scratch;
    // Three cases: a world equal to `wanted` is rendered straight into the output, a larger one
    // that fits the output's margin is rendered there too, and otherwise a scratch image takes it
    // and the result is copied back.
    Image* target = &output;
    if (!(world_rect == wanted) && Contains(WithMargin(output), world_rect)) {
        // The output's margin holds the rest; the effect renders onto transparent black.
        ClearRect(output, world_rect);
    } else if (!(world_rect == wanted)) {
        scratch =
            TakeSpare(frame.spare, int(Width(world_rect)), int(Height(world_rect)), output.depth());
        // The scratch may be an image from an earlier render that still holds its pixels; the
        // empty rectangle clears all of it.
        ClearOutside(scratch, IntRect{});
        scratch.x = world_rect.left;
        scratch.y = world_rect.top;
        target = &scratch;
    }
    frame.output = ViewOf(*target, world_rect);
    // The hint counts from the world's corner, not the layer's: a result starting at 10 in a world
    // starting at -10 has its left at 20.
    frame.output.extent_hint = Offset(result, -world_rect.left, -world_rect.top);
    // HostCheckoutOutput refuses until this is set, so the world must be complete before the
    // region render starts.
    frame.output_known = true;

    RegionRenderCallbacks region_cb{HostCheckoutLayerPixels, HostCheckinLayerPixels,
                                    HostCheckoutOutput};
    RegionRenderExtra region{nullptr, &region_cb};
    FrameCommand(s, frame, CMD_REGION_RENDER, o).run("region render", nullptr, nullptr, &region);

    // Copies the result alone; what the effect left around it in the scratch is working data.
    if (target != &output) CopyRect(scratch, output, result);
    // Needed without a scratch as well: the effect may have written in the output outside its
    // result.
    ClearOutside(output, result);
    // This render's images for the next.
    frame.spare->clear();
    for (Image& image : frame.extended) frame.spare->push_back(std::move(image));
    // A width of 0 means that no scratch was taken.
    if (scratch.width() > 0) frame.spare->push_back(std::move(scratch));
}

// The frame's layer: the caller's, or the input, or what MakeLayer made of it into
// `made`.
void StartFrame(const Instance::State& s, const Image& input, const RenderOptions& o,
                FrameCall& frame, Image& made) {
    // Set before the layer is chosen, because a kept layer is checked against this rectangle.
    frame.layer_rect = LayerRect(input, o);
    frame.edge = o.edge;
    if (o.layer) {
        const Image& kept = *o.layer;
        // A kept layer made for another placement, size or proxy scale would be read at the wrong
        // coordinates, so it is refused.
        if (!(kept.bounds() == frame.layer_rect) || kept.depth() != input.depth()) {
            throw Error("the layer kept for the render is " + std::to_string(kept.width()) + " x " +
                        std::to_string(kept.height()) + " at " + std::to_string(kept.x) + ", " +
                        std::to_string(kept.y) + ", not the input's at these options");
        }
        frame.layer = &kept;
        return;
    }
    made = MakeLayer(input, o, s.threads);
    // An image without width means that nothing had to change, and the input is used without a
    // copy. `frame.layer` may point to `made`, so `made` must live as long as the frame is in use.
    frame.layer = made.width() > 0 ? &made : &input;
}

}  // namespace

// Holds the lock for the whole render, since the spare images and the effect's instance are shared
// between calls. The caller provides an output of the exact size and depth; its position is set
// here.
void Instance::render_into(const Image& input, const RenderOptions& options, Image& output) {
    std::lock_guard lock(state_->busy);
    State& s = *state_;
    CheckOptions(s, ExtentOf(input), input.depth(), options);

    FrameCall frame;
    frame.spare = &s.spare;
    Image made;
    StartFrame(s, input, options, frame, made);
    IntRect wanted = WantedRect(frame.layer_rect, options);
    const int width = int(Width(wanted)), height = int(Height(wanted));
    if (output.width() != width || output.height() != height || output.depth() != input.depth()) {
        throw Error("output image is " + std::to_string(output.width()) + " x " +
                    std::to_string(output.height()) + ", the render makes " +
                    std::to_string(width) + " x " + std::to_string(height) +
                    " at the input's depth");
    }
    output.x = wanted.left;
    output.y = wanted.top;
    // An empty region is a valid request: the output has its position, and the effect is not
    // called.
    if (IsEmpty(wanted)) return;
    // A region or a repeat edge needs the checkout callbacks, so either one selects two phases
    // even when two_phase is not set.
    if (options.region || options.two_phase || options.edge == Edge::Repeat) {
        RenderTwoPhase(s, frame, options, wanted, output);
    } else {
        RenderWhole(s, frame, options, output);
    }
}

IntRect Instance::output_bounds(const Image& input, const RenderOptions& options) {
    std::lock_guard lock(state_->busy);
    State& s = *state_;
    CheckOptions(s, ExtentOf(input), input.depth(), options);
    const IntRect layer_rect = LayerRect(input, options);
    // Such an effect has no pre-render to ask, and RenderWhole gives it exactly the layer
    // rectangle.
    if (!(s.plugin->descriptor.out_flags2 & OUT_FLAG2_REGION_RENDER)) return layer_rect;
    // Only the checkout's rectangle is wanted, so the proxy is not made.
    FrameCall frame;
    frame.layer = &input;
    frame.layer_rect = layer_rect;
    frame.edge = options.edge;
    // The union keeps the answer from being smaller than the layer, whatever the effect reports.
    return Union(layer_rect, PreRender(s, frame, options, layer_rect).max_result_rect);
}

// Runs pre-render alone and measures how far its checkouts go beyond `bounds`. With a transparent
// edge HostCheckoutLayer clips them to the layer, so the result is then 0.
int Instance::reach(const IntRect& bounds, Depth depth, const RenderOptions& options) {
    std::lock_guard lock(state_->busy);
    State& s = *state_;
    CheckOptions(s, ExtentOf(bounds), depth, options);
    if (!(s.plugin->descriptor.out_flags2 & OUT_FLAG2_REGION_RENDER) || !IsFullSize(options)) {
        return 0;
    }
    // Only the checkouts' rectangles are wanted: no layer pixels are handed out.
    FrameCall frame;
    frame.layer_rect = bounds;
    frame.edge = options.edge;
    PreRender(s, frame, options, WantedRect(bounds, options));
    int reach = 0;
    for (const auto& [id, r] : frame.checkouts) {
        // An empty rectangle asks for no pixels, so its coordinates must not count.
        if (IsEmpty(r)) continue;
        // The largest overhang of the four sides: bounds from 0 to 100 and a checkout from -12 to
        // 112 give 12. Starting at 0 keeps checkouts inside the bounds from giving a negative
        // reach.
        reach = std::max({reach, bounds.left - r.left, bounds.top - r.top, r.right - bounds.right,
                          r.bottom - bounds.bottom});
    }
    return reach;
}

IntRect Instance::render_rect(const Image& input, const RenderOptions& options) {
    {
        // Options another thread may be setting are read under the lock.
        std::lock_guard lock(state_->busy);
        CheckOptions(*state_, ExtentOf(input), input.depth(), options);
    }
    // Works on the arguments alone, so the lock is no longer needed.
    return WantedRect(LayerRect(input, options), options);
}

Image Instance::render(const Image& input, const RenderOptions& options) {
    // Checks the options before the output is allocated, so a frame over the pixel limit throws
    // first. The lock is free again by then; render_into takes it anew and repeats the check.
    const IntRect wanted = render_rect(input, options);
    Image output(int(Width(wanted)), int(Height(wanted)), input.depth());
    render_into(input, options, output);
    return output;
}

// Returns an image without width when neither a fill nor a proxy is asked for, which StartFrame
// reads as "use the input".
Image MakeLayer(const Image& input, const RenderOptions& options, int threads) {
    Image filled;
    if (options.fill_colour) {
        // The caller's image is const, so the fill works on a copy.
        filled = input;
        FillColourUnderZeroAlpha(filled);
    }
    if (IsFullSize(options)) return filled;
    // The fill comes before the shrinking, so the proxy is made from the filled pixels.
    return ShrinkLayer(options.fill_colour ? filled : input, options.downsample_x,
                       options.downsample_y, threads);
}

void ReleaseThreadMemory() { ReleaseKeptPlanes(); }

const char* BlurInstructionSet() { return ChosenBlurTarget(); }

}  // namespace lumetra
