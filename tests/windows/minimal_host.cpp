// The minimal host's callbacks and suites, and the commands it sends.
#include "tests/windows/minimal_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/codes.h"
#include "tests/windows/host_blur.h"

namespace {

// The host's own failure code for a call it cannot serve.
constexpr int32_t kHostRefused = 1;

// The callbacks reach their host through this pointer, since the effect never hands them a
// MinimalHost. StartHost sets it, and a second StartHost redirects the callbacks already wired
// into the first host as well.
MinimalHost* g_host = nullptr;

// The right and bottom edges are exclusive, so they may equal the world's size: in a world 10
// wide, right 10 passes and 11 does not. An empty rectangle passes, an inverted one fails.
bool Inside(const IntRect& area, const EffectWorld* world) {
    return area.left >= 0 && area.top >= 0 && area.right <= world->width &&
           area.bottom <= world->height && area.left <= area.right && area.top <= area.bottom;
}

IntRect Intersection(IntRect a, IntRect b) {
    IntRect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
              a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    // Rectangles that do not meet give right below left, so the edge is pulled back to make an
    // empty rectangle. Sizes computed from it are then zero, not negative: 0..5 against 8..12
    // becomes 8..8.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Parameters: 0 the input layer, then the two the effect added.
int32_t CheckoutParam(EffectRef, int32_t index, int32_t, int32_t, uint32_t, ParamDef* out) {
    // Index 0 is refused here because the input layer is not in params; parameter 1 sits at
    // params[0].
    if (index < 1 || index > int32_t(g_host->params.size())) return kHostRefused;
    *out = g_host->params[index - 1];
    // The stored definition holds the value the effect registered, so the host's current setting
    // is laid over the copy. A test changes view or choke on the host and leaves params alone.
    if (index == PARAM_VIEW) out->u.popup.value = g_host->view;
    if (index == PARAM_CHOKE) out->u.slider.value = g_host->choke;
    ++g_host->counts.params_out;
    return ERR_NONE;
}

// Only the balance is kept: zero after a command means checkouts and checkins matched, and a
// negative count means one checkin too many.
int32_t CheckinParam(EffectRef, ParamDef*) {
    --g_host->counts.params_out;
    return ERR_NONE;
}

int32_t AddParam(EffectRef, int32_t index, const ParamDef* def) {
    // Only -1, the request to append, is served, so the order of the calls alone decides each
    // parameter's index.
    if (index != -1) return kHostRefused;
    g_host->params.push_back(*def);
    return ERR_NONE;
}

// The table pointer is left untouched. The load only checks the key and counts, and GetString
// reads its text straight from the table it is given.
int32_t LoadStringTable(StringTableDesc**, int32_t key) {
    if (key != kStringTableLoadKey) return kHostRefused;
    ++g_host->counts.tables_loaded;
    return ERR_NONE;
}

const char* GetString(StringTableDesc* table, int32_t index, int32_t, int32_t) {
    return DisplayText(table, index);
}

int32_t ReleaseStringTable(StringTableDesc**) {
    --g_host->counts.tables_loaded;
    return ERR_NONE;
}

template <typename Pixel, typename RowFn>
int32_t Iterate(HostInData*, int32_t, int32_t, EffectWorld* src, const IntRect* area, void* refcon,
                RowFn row_fn, EffectWorld* dst) {
    // The area is checked against both worlds because the same rectangle addresses the source and
    // the destination, which may differ in size.
    if (!Inside(*area, src) || !Inside(*area, dst)) return kHostRefused;
    return test_support::IteratePixels<Pixel>(src, area, refcon, row_fn, dst);
}

// A handle is a pointer to a pointer, so two allocations are made: the cell the effect holds and
// the block it points to. The block's bytes are not initialised.
Handle NewHandle(uint64_t size) {
    auto* handle = new void*;
    *handle = ::operator new(size);
    ++g_host->counts.handles_alive;
    return handle;
}

int32_t DisposeHandle(Handle handle) {
    ::operator delete(*handle);
    // The cell goes last, because the block's address is read from it.
    delete handle;
    --g_host->counts.handles_alive;
    return ERR_NONE;
}

// std::ceil and std::pow are overloaded; these wrappers have one signature each, to fit the
// callback table.
double Ceil(double x) { return std::ceil(x); }
double Pow(double x, double y) { return std::pow(x, y); }

// The effect formats only into return_msg.
int32_t Sprintf(char* dst, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The bound cuts longer text and keeps its terminating NUL. The result is still the length the
    // full text would have had, so it can exceed what was written.
    const int n = std::vsnprintf(dst, kReturnMsgSize, format, args);
    va_end(args);
    return n;
}

char* Strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }

int32_t GetPixelFormat(const EffectWorld* world, uint32_t* tag) {
    *tag = world->pixel_format;
    return ERR_NONE;
}

int32_t Blur(EffectRef, const EffectWorld* src, float radius_a, float radius_b, int32_t mode,
             int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst) {
    // One combination of mode and options is served, so an effect that asks for another gets an
    // error instead of pixels blurred in a different way.
    if (mode != kBlurMode || opt1 != kBlurOpt1 || opt2 != kBlurOpt2 || opt3 != kBlurOpt3) {
        return kHostRefused;
    }
    return MinimalHostBlur(src, radius_a, radius_b, dst) ? ERR_NONE : kHostRefused;
}

const WorldSuite2 kWorldSuite = {{nullptr, nullptr}, GetPixelFormat};
const BlurSuite1 kBlurSuite = {Blur};
const IterateFloatSuite1 kIterateFloatSuite = {Iterate<PixelFloat, RowFnFloat>};

struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* table;
};

// The tables are constants with static lifetime, so a suite pointer stays usable even after its
// release.
const SuiteEntry kSuites[] = {
    {kWorldSuiteName, kWorldSuiteVersion, &kWorldSuite},
    {kBlurSuiteName, kBlurSuiteVersion, &kBlurSuite},
    {kIterateFloatSuiteName, kIterateFloatSuiteVersion, &kIterateFloatSuite},
};

const SuiteEntry* FindSuite(const char* name, int32_t version) {
    for (const SuiteEntry& s : kSuites) {
        // Name and version must both match; a known name with another version is refused like an
        // unknown one.
        if (std::strcmp(s.name, name) == 0 && s.version == version) return &s;
    }
    return nullptr;
}

int32_t AcquireSuite(const char* name, int32_t version, const void** out) {
    const SuiteEntry* suite = FindSuite(name, version);
    if (suite == nullptr) return kHostRefused;
    *out = suite->table;
    ++g_host->counts.suites_held;
    return ERR_NONE;
}

int32_t ReleaseSuite(const char* name, int32_t version) {
    if (FindSuite(name, version) == nullptr) return kHostRefused;
    // The count covers all suites together, so releasing one suite twice can hide another that was
    // never released.
    --g_host->counts.suites_held;
    return ERR_NONE;
}

// The input's part the effect asked for, clipped to the layer, for region render.
int32_t CheckoutLayer(EffectRef, int32_t index, int32_t checkout_id, const RenderRequest* request,
                      int32_t, int32_t, uint32_t, CheckoutResult* result) {
    // The host has room for one checkout, so only id 0 is served and a later checkout replaces the
    // earlier one.
    if (index != PARAM_INPUT || checkout_id != 0) return kHostRefused;
    const IntRect layer{0, 0, g_host->input->width, g_host->input->height};
    // Kept for CheckoutLayerPixels, which gets no rectangle of its own. With a 100 by 50 layer, a
    // request of left -5, top 10, right 20, bottom 60 becomes 0, 10, 20, 50.
    g_host->checkout_rect = Intersection(request->rect, layer);
    result->result_rect = g_host->checkout_rect;
    result->max_result_rect = layer;
    return ERR_NONE;
}

int32_t CheckoutLayerPixels(EffectRef, int32_t checkout_id, EffectWorld** world) {
    if (checkout_id != 0) return kHostRefused;
    const IntRect r = g_host->checkout_rect;
    const Frame& in = *g_host->input;
    Frame& part = g_host->checkout_pixels;
    part = MakeFrame(in.depth, r.right - r.left, r.bottom - r.top, r.left, r.top);
    const size_t row = size_t(part.RowBytes());
    for (int y = 0; y < part.height; ++y) {
        // The frames have different row lengths, so each row is copied alone. For left 3 and top
        // 2, the first source byte is two input rows plus three pixels in.
        std::memcpy(&part.bytes[y * row],
                    &in.bytes[(r.top + y) * in.RowBytes() + r.left * in.BytesPerPixel()], row);
    }
    // Frame and world both live in the host, because the effect goes on using the returned pointer
    // after this call.
    g_host->checkout_world = WorldOf(part);
    *world = &g_host->checkout_world;
    return ERR_NONE;
}

int32_t CheckinLayerPixels(EffectRef, int32_t checkout_id) {
    // Nothing is freed here; the pixels stay until the next checkout overwrites them.
    return checkout_id == 0 ? ERR_NONE : kHostRefused;
}

// RenderRegion must have set region_world before it sends the command that leads here.
int32_t CheckoutOutput(EffectRef, EffectWorld** world) {
    *world = &g_host->region_world;
    return ERR_NONE;
}

}  // namespace

const char* DisplayText(const StringTableDesc* table, int32_t index) {
    if (index < 0 || index >= table->count || table->entries[index].text == nullptr) return "";
    const char* text = table->entries[index].text;
    // The first equals sign splits the entry, so "a=b=c" shows as "b=c". A text without one is
    // shown whole.
    const char* equals = std::strchr(text, '=');
    return equals != nullptr ? equals + 1 : text;
}

// Call this before the first Send. Params and counts are not reset, so a reused host keeps what
// earlier commands left in it.
void StartHost(MinimalHost* host, EffectMainFn entry) {
    g_host = host;
    host->entry = entry;
    host->in.inter.checkout_param = CheckoutParam;
    host->in.inter.checkin_param = CheckinParam;
    host->in.inter.add_param = AddParam;
    host->in.inter.load_string_table = LoadStringTable;
    host->in.inter.get_string = GetString;
    host->in.inter.release_string_table = ReleaseStringTable;
    host->utils.iterate8 = Iterate<Pixel8, RowFn8>;
    host->utils.iterate16 = Iterate<Pixel16, RowFn16>;
    host->utils.new_handle = NewHandle;
    host->utils.dispose_handle = DisposeHandle;
    host->utils.ceil = Ceil;
    host->utils.pow = Pow;
    host->utils.sprintf = Sprintf;
    host->utils.strcpy = Strcpy;
    host->basic.acquire_suite = AcquireSuite;
    host->basic.release_suite = ReleaseSuite;
    // These point into the host itself, so it must not be moved or copied to another address once
    // started.
    host->in.utils = &host->utils;
    host->in.basic = &host->basic;
    // An opaque value for the effect to pass back; the callbacks here ignore it and use g_host.
    host->in.effect_ref = reinterpret_cast<EffectRef>(host);
    host->in.time_step = 1;
    host->in.time_scale = 24;
    host->in.downsample_x = {1, 1};
    host->in.downsample_y = {1, 1};
}

// The same in and out records go with every command, so what the effect leaves in them is there
// for the next one.
int32_t Send(MinimalHost& host, int32_t cmd, ParamDef** params, EffectWorld* output, void* extra) {
    return host.entry(cmd, &host.in, &host.out, params, output, extra);
}

int32_t RenderWhole(MinimalHost& host, const Frame& input, Frame* output) {
    // The effect must have added its two parameters first. Otherwise the output is left untouched.
    if (host.params.size() != 2) return kHostRefused;
    // The effect works on a copy, so the caller's frame stays as it was.
    Frame in = input;
    *output = MakeFrame(input.depth, input.width, input.height);
    ParamDef layer{};
    layer.u.layer.world = WorldOf(in);
    ParamDef view = host.params[0];
    view.u.popup.value = host.view;
    ParamDef choke = host.params[1];
    choke.u.slider.value = host.choke;
    // The order is the parameter index: the layer at 0, then the two in the order they were added.
    ParamDef* params[PARAM_COUNT] = {&layer, &view, &choke};
    EffectWorld world = WorldOf(*output);
    return Send(host, CMD_RENDER, params, &world);
}

int32_t RenderRegion(MinimalHost& host, const Frame& input, IntRect region, Frame* output,
                     TwoPhaseResult* result) {
    host.input = &input;
    PreRenderInput request{};
    request.request.rect = region;
    PreRenderOutput reply{};
    PreRenderCallbacks pre_callbacks{CheckoutLayer};
    PreRenderExtra pre{&request, &reply, &pre_callbacks};
    // Both commands send no parameter array or output world. The effect gets parameters, pixels
    // and output through callbacks.
    int32_t err = Send(host, CMD_PRE_RENDER, nullptr, nullptr, &pre);
    if (err != ERR_NONE) return err;
    result->result_rect = reply.result_rect;
    result->max_result_rect = reply.max_result_rect;
    result->checkout_rect = host.checkout_rect;

    // The output is sized from the requested region, not from the effect's reply. Edges 2, 3, 10,
    // 7 give an 8 by 4 frame with its origin at 2, 3.
    host.region_output = MakeFrame(input.depth, region.right - region.left,
                                   region.bottom - region.top, region.left, region.top);
    host.region_world = WorldOf(host.region_output);
    RegionRenderCallbacks region_callbacks{CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
    RegionRenderExtra render{nullptr, &region_callbacks};
    // The frame is handed over even when this command fails, while a failed pre-render returns
    // earlier and leaves output and result alone.
    err = Send(host, CMD_REGION_RENDER, nullptr, nullptr, &render);
    *output = host.region_output;
    return err;
}
