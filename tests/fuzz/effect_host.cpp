// The fuzzing host's callbacks and suites: contract checks, ledger, one chosen fault.
#include "tests/fuzz/effect_host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/callbacks.h"
#include "host/codes.h"
#include "tests/support/world_pixels.h"

namespace {

// Plays the host to an effect under fuzzing: ResetFuzzHost wires the callbacks into the tables the
// effect receives, and a call that breaks the contract ends the process through HostFault. State
// is shared through g_host and g_loaded, so one host exists at a time and a reset must come before
// a run. Callbacks that hand something out ask FailsNow before they do so, while those that take
// something back update the ledger first and may report failure after. ExpectedCode then gives the
// result a fault should lead to, and CheckNothingHeld looks for what was not returned.
FuzzHost g_host;

// Tells whether this failable call is the chosen one, and notes it if so.
bool FailsNow(FuzzedCall call) {
    Ledger& ledger = g_host.ledger;
    // The count starts at zero and rises on every question, matched or not: with fail_at 2 the
    // first two failable calls pass and the third fails. A callback must therefore ask exactly
    // once per call, or the position of every later fault shifts.
    if (ledger.failable_calls++ != g_host.plan.fail_at) return false;
    ledger.fired = call;
    ledger.fired_kind = g_host.plan.kind;
    return true;
}

void CheckRef(EffectRef ref) {
    if (ref != g_host.in.effect_ref) HostFault("callback got another effect_ref");
}

// Compares addresses, so a copy of a known world's header is refused as well.
void CheckKnownWorld(const EffectWorld* world) {
    const auto& worlds = g_host.worlds;
    if (std::find(worlds.begin(), worlds.end(), world) == worlds.end()) {
        HostFault("the effect handed over a world the host never gave it");
    }
}

// The effect walks a one-pixel column at the extent's left edge, so an extent that is
// empty at the world's right edge puts the column just past it; each call then gets
// the pointer one past the row, and the row function must not touch it.
bool Inside(const IntRect& r, const EffectWorld* world) {
    // With a width of 100, left 100 and right 101 pass, but left 99 and right 101 do not. The
    // extra column is granted on the right only; the bottom never goes past the height.
    const int32_t right_limit = r.left == world->width ? world->width + 1 : world->width;
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           r.right <= right_limit && r.bottom <= world->height;
}

// --- interact callbacks ---

int32_t CheckoutParam(EffectRef ref, int32_t index, int32_t time, int32_t time_step,
                      uint32_t time_scale, ParamDef* out) {
    CheckRef(ref);
    const HostInData& in = g_host.in;
    if (index != PARAM_VIEW && index != PARAM_CHOKE) HostFault("checkout of no such parameter");
    if (time != in.current_time || time_step != in.time_step || time_scale != in.time_scale) {
        HostFault("parameter checked out at another time than the command's");
    }
    // A failed checkout leaves the record untouched and out of params_out, so checking it in
    // afterwards is itself a fault.
    if (FailsNow(FuzzedCall::CheckoutParam)) return g_host.plan.code;
    std::memset(out, 0, sizeof *out);
    if (index == PARAM_VIEW) {
        out->param_type = PARAM_TYPE_POPUP;
        // The fuzzed word goes in as it is, with no check against the two choices; the slider word
        // below is treated the same way.
        out->u.popup.value = g_host.view_word;
        out->u.popup.num_choices = 2;
    } else {
        out->param_type = PARAM_TYPE_FIXED_SLIDER;
        out->u.slider.value = g_host.choke_word;
    }
    // Remembered by address: the effect must check in this very record, not a copy of it.
    g_host.ledger.params_out.push_back(out);
    return ERR_NONE;
}

// A failed checkin still hands the record back: the effect has done its part.
int32_t CheckinParam(EffectRef ref, ParamDef* param) {
    CheckRef(ref);
    auto& out = g_host.ledger.params_out;
    const auto it = std::find(out.begin(), out.end(), param);
    if (it == out.end()) HostFault("checkin of a record that was not checked out");
    out.erase(it);
    return FailsNow(FuzzedCall::CheckinParam) ? g_host.plan.code : ERR_NONE;
}

// Compares pointers rather than text, so an equal string from elsewhere does not count as given.
bool GivenString(const char* text) {
    const auto& given = g_host.ledger.strings_given;
    return std::find(given.begin(), given.end(), text) != given.end();
}

void CheckParamDef(const ParamDef* def) {
    // The search stops at the field's size, so an unterminated name is caught without reading past
    // it.
    if (std::memchr(def->name, 0, kParamNameSize) == nullptr) HostFault("unterminated name");
    if (def->param_type == PARAM_TYPE_POPUP) {
        const PopupDef& p = def->u.popup;
        if (!GivenString(p.choices)) HostFault("popup choices not from get_string");
        // Popup values count from one: with two choices, 1 and 2 pass while 0 and 3 are faults.
        if (p.num_choices < 1 || p.value < 1 || p.value > p.num_choices) {
            HostFault("popup value outside its choices");
        }
    } else if (def->param_type == PARAM_TYPE_FIXED_SLIDER) {
        const FixedSliderDef& s = def->u.slider;
        // The slider range must lie within the valid range, and equal ends are allowed. The
        // default is held to the valid range only, so it may fall outside the slider's.
        if (s.valid_min > s.slider_min || s.slider_min > s.slider_max ||
            s.slider_max > s.valid_max || s.default_value < s.valid_min ||
            s.default_value > s.valid_max) {
            HostFault("slider ranges out of order");
        }
    } else {
        HostFault("add_param of an unknown type");
    }
}

int32_t AddParam(EffectRef ref, int32_t index, const ParamDef* def) {
    CheckRef(ref);
    if (index != -1) HostFault("add_param not appending");
    CheckParamDef(def);
    // Counts attempts, including one that is then told it failed.
    ++g_host.ledger.add_param_calls;
    return FailsNow(FuzzedCall::AddParam) ? g_host.plan.code : ERR_NONE;
}

// The host's value for a loaded table: its own record, pointing at the effect's.
struct LoadedTable {
    const StringTableDesc* desc;
};
LoadedTable g_loaded;

// The token is the address of g_loaded under another type. It is good for comparison only; entries
// are read through g_loaded.desc, never through the token.
StringTableDesc* LoadedToken() { return reinterpret_cast<StringTableDesc*>(&g_loaded); }

void CheckTableLayout(const StringTableDesc* desc) {
    if (desc == nullptr || desc->tag == nullptr || std::strcmp(desc->tag, "FX") != 0 ||
        desc->count < 1 || desc->entries == nullptr) {
        HostFault("string table header malformed");
    }
    for (int32_t i = 0; i < desc->count; ++i) {
        const bool last = i == desc->count - 1;
        // The last entry, and no other, must have a null text: with a count of 3, entries 0 and 1
        // carry text and entry 2 ends the table.
        if ((desc->entries[i].text == nullptr) != last) HostFault("string table entries");
    }
}

int32_t LoadStringTable(StringTableDesc** table, int32_t key) {
    if (key != kStringTableLoadKey) HostFault("load_string_table key");
    if (g_host.ledger.table_loaded) HostFault("string table loaded twice");
    CheckTableLayout(*table);
    if (FailsNow(FuzzedCall::LoadStringTable)) {
        // A refused load either clears the caller's pointer or leaves the effect's own table in
        // it. What is left is noted so that ReleaseStringTable can recognize it.
        if (g_host.plan.kind == FaultKind::NullResult) *table = nullptr;
        g_host.ledger.table_left_by_failed_load = *table;
        return g_host.plan.code;
    }
    // Must be saved before the caller's pointer is replaced by the token, since GetString needs
    // the real entries afterwards.
    g_loaded.desc = *table;
    *table = LoadedToken();
    g_host.ledger.table_loaded = true;
    return ERR_NONE;
}

const char* GetString(StringTableDesc* table, int32_t index, int32_t, int32_t) {
    if (!g_host.ledger.table_loaded || table != LoadedToken()) {
        HostFault("get_string on a table that is not loaded");
    }
    // The closing null entry is not a valid index: a count of 3 allows 0 and 1.
    if (index < 0 || index >= g_loaded.desc->count - 1) HostFault("get_string index");
    // Entries read key=text. The split is at the first equals sign, so later ones stay in the
    // text, and the result points into the effect's own table instead of a copy.
    const char* equals = std::strchr(g_loaded.desc->entries[index].text, '=');
    if (equals == nullptr) HostFault("string table entry without a key");
    g_host.ledger.strings_given.push_back(equals + 1);
    return equals + 1;
}

int32_t ReleaseStringTable(StringTableDesc** table) {
    Ledger& ledger = g_host.ledger;
    // Two releases are accepted: the token of a loaded table, or, a single time, the non-null
    // pointer a refused load left behind. Once a loaded table is released, another load is
    // allowed.
    if (ledger.table_loaded && *table == LoadedToken()) {
        ledger.table_loaded = false;
    } else if (!ledger.table_loaded && !ledger.failed_load_released && *table != nullptr &&
               *table == ledger.table_left_by_failed_load) {
        ledger.failed_load_released = true;
    } else {
        HostFault("release of a string table that is not held");
    }
    return FailsNow(FuzzedCall::ReleaseStringTable) ? g_host.plan.code : ERR_NONE;
}

// --- util callbacks ---

template <typename Pixel, uint32_t kTag, FuzzedCall kCall>
int32_t Iterate(HostInData* in_data, int32_t, int32_t, EffectWorld* src, const IntRect* area,
                void* refcon, int32_t (*row_fn)(void*, int32_t, int32_t, Pixel*, Pixel*),
                EffectWorld* dst) {
    if (in_data != &g_host.in) HostFault("iterate without the command's in_data");
    CheckKnownWorld(src);
    CheckKnownWorld(dst);
    if (src->pixel_format != kTag || dst->pixel_format != kTag) {
        HostFault("iterate service of another depth than the worlds'");
    }
    if (!Inside(*area, src) || !Inside(*area, dst)) HostFault("iterate area outside the world");
    // The fault comes before any row is run, so no pixel of dst has been written when the effect
    // sees it.
    if (FailsNow(kCall)) {
        // Only the float service throws; the 8-bit and 16-bit ones return the plan's code even for
        // OutOfMemory. ExpectedCode relies on this split.
        if (kCall == FuzzedCall::IterateFloat && g_host.plan.kind == FaultKind::OutOfMemory) {
            throw std::bad_alloc();
        }
        return g_host.plan.code;
    }
    return test_support::IteratePixels<Pixel>(src, area, refcon, row_fn, dst);
}

// A handle is a pointer to a pointer to a block; both come from malloc so that
// LeakSanitizer sees a handle the effect never disposes.
Handle NewHandle(uint64_t size) {
    if (size > 4096) HostFault("handle of an unreasonable size");
    // The plan's code has no way out through a pointer result, so every kind of fault becomes null
    // here and ExpectedCode answers ERR_OUT_OF_MEMORY.
    if (FailsNow(FuzzedCall::NewHandle)) return nullptr;
    Handle handle = static_cast<Handle>(std::malloc(sizeof(void*)));
    *handle = std::calloc(1, size);
    g_host.ledger.handles.push_back(handle);
    return handle;
}

int32_t DisposeHandle(Handle handle) {
    auto& handles = g_host.ledger.handles;
    const auto it = std::find(handles.begin(), handles.end(), handle);
    if (it == handles.end()) HostFault("dispose of a handle that is not alive");
    handles.erase(it);
    std::free(*handle);
    std::free(handle);
    // The handle is already freed when failure is reported, so a second attempt to dispose of it
    // would be a fault.
    return FailsNow(FuzzedCall::DisposeHandle) ? g_host.plan.code : ERR_NONE;
}

// Texts only ever go into return_msg or a parameter's name; neither may overflow.
size_t TextRoom(const char* dst) {
    // The target is told by its address: anything but return_msg is taken for a parameter name and
    // held to that size.
    return dst == g_host.out.return_msg ? size_t(kReturnMsgSize) : size_t(kParamNameSize);
}

int32_t Sprintf(char* dst, const char* format, ...) {
    if (dst != g_host.out.return_msg) HostFault("sprintf outside return_msg");
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dst, kReturnMsgSize, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needed, so a cut text shows up as n at or above
    // the size. The longest text that fits is one less, leaving room for the terminator.
    if (n < 0 || n >= kReturnMsgSize) HostFault("text longer than return_msg");
    return n;
}

char* Strcpy(char* dst, const char* src) {
    if (std::strlen(src) >= TextRoom(dst)) HostFault("strcpy of a text longer than its field");
    return std::strcpy(dst, src);
}

double Ceil(double x) { return std::ceil(x); }
double Pow(double x, double y) { return std::pow(x, y); }

// --- suites ---

int32_t GetPixelFormat(const EffectWorld* world, uint32_t* tag) {
    CheckKnownWorld(world);
    if (FailsNow(FuzzedCall::GetPixelFormat)) return g_host.plan.code;
    *tag = world->pixel_format;
    return ERR_NONE;
}

// Alpha and color copied from src at the same position, transparent outside it: the
// effect's arithmetic does not depend on the kernel, only on what reaches the rows.
template <typename Pixel>
void CopyWorld(const EffectWorld* src, EffectWorld* dst) {
    // Blurring a world onto itself leaves it as it is.
    if (src == dst) return;
    for (int32_t y = 0; y < dst->height; ++y) {
        // A source 4 wide under a destination 6 wide fills columns 4 and 5 with zeroed pixels.
        for (int32_t x = 0; x < dst->width; ++x) {
            const bool inside = x < src->width && y < src->height;
            *PixelAt<Pixel>(dst, x, y) = inside ? *PixelAt<Pixel>(src, x, y) : Pixel{};
        }
    }
}

int32_t Blur(EffectRef ref, const EffectWorld* src, float radius_a, float radius_b, int32_t mode,
             int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst) {
    CheckRef(ref);
    CheckKnownWorld(src);
    CheckKnownWorld(dst);
    // Zero is a valid radius. The finite test is needed besides the sign test because NaN compares
    // false with everything.
    if (!std::isfinite(radius_a) || !std::isfinite(radius_b) || radius_a < 0 || radius_b < 0) {
        HostFault("blur radius negative or not finite");
    }
    if (mode != kBlurMode || opt1 != kBlurOpt1 || opt2 != kBlurOpt2 || opt3 != kBlurOpt3) {
        HostFault("blur mode words");
    }
    if (src->pixel_format != dst->pixel_format) HostFault("blur across depths");
    if (FailsNow(FuzzedCall::Blur)) {
        if (g_host.plan.kind == FaultKind::OutOfMemory) throw std::bad_alloc();
        return g_host.plan.code;
    }
    // One pixel type serves both worlds, which holds only because their formats were found equal
    // above.
    WithPixelType(dst->pixel_format, [&]<typename Pixel>() { CopyWorld<Pixel>(src, dst); });
    return ERR_NONE;
}

// Of this suite the host offers only GetPixelFormat; the two null entries before it keep it in its
// place.
const WorldSuite2 kWorldSuite = {{nullptr, nullptr}, GetPixelFormat};
const BlurSuite1 kBlurSuite = {Blur};
const IterateFloatSuite1 kIterateFloatSuite = {
    Iterate<PixelFloat, PIXEL_FORMAT_FLOAT, FuzzedCall::IterateFloat>};

// Index into the ledger's suites_held, or -1 for a suite the effect has no business
// asking for.
int SuiteSlot(const char* name, int32_t version) {
    // Name and version must both match. The slot numbers must agree with SuiteTable and with
    // suites_held.
    if (std::strcmp(name, kWorldSuiteName) == 0 && version == kWorldSuiteVersion) return 0;
    if (std::strcmp(name, kBlurSuiteName) == 0 && version == kBlurSuiteVersion) return 1;
    if (std::strcmp(name, kIterateFloatSuiteName) == 0 && version == kIterateFloatSuiteVersion) {
        return 2;
    }
    return -1;
}

const void* SuiteTable(int slot) {
    if (slot == 0) return &kWorldSuite;
    if (slot == 1) return &kBlurSuite;
    return &kIterateFloatSuite;
}

int32_t AcquireSuite(const char* name, int32_t version, const void** out) {
    const int slot = SuiteSlot(name, version);
    if (slot < 0) HostFault("acquire of a suite the effect does not use");
    // The world suite has a fault of its own because ExpectedCode expects another result for it
    // than for the other two.
    if (FailsNow(slot == 0 ? FuzzedCall::AcquireWorldSuite : FuzzedCall::AcquireScopedSuite)) {
        // A broker that refuses with a code, or one that says yes and gives nothing.
        if (g_host.plan.kind == FaultKind::NullResult) {
            *out = nullptr;
            // Nothing was given, so suites_held stays as it was and a release would be a fault.
            return ERR_NONE;
        }
        return g_host.plan.code;
    }
    *out = SuiteTable(slot);
    // A count rather than a flag: two acquires need two releases.
    ++g_host.ledger.suites_held[slot];
    return ERR_NONE;
}

int32_t ReleaseSuite(const char* name, int32_t version) {
    const int slot = SuiteSlot(name, version);
    if (slot < 0 || g_host.ledger.suites_held[slot] == 0) HostFault("release of a suite not held");
    --g_host.ledger.suites_held[slot];
    return FailsNow(FuzzedCall::ReleaseSuite) ? g_host.plan.code : ERR_NONE;
}

// --- two-phase render ---

bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

void CheckWidenedRequest(const RenderRequest& host, const RenderRequest& asked) {
    // Computed in 64 bits so that rectangles near the ends of the 32-bit range cannot overflow. A
    // host span of 10 to 90 asked for as 7 to 93 gives an ex of 3 on both sides; ey may differ
    // from it.
    const int64_t ex = int64_t(host.rect.left) - asked.rect.left;
    const int64_t ey = int64_t(host.rect.top) - asked.rect.top;
    if (ex < 0 || ey < 0 || int64_t(asked.rect.right) - host.rect.right != ex ||
        int64_t(asked.rect.bottom) - host.rect.bottom != ey) {
        HostFault("input request not widened evenly on every side");
    }
    if (asked.field != 0 || asked.channel_mask != (host.channel_mask | kChannelAlpha) ||
        asked.preserve_rgb_of_zero_alpha != 1 ||
        !SameBytes(asked.host_19, host.host_19, sizeof host.host_19)) {
        HostFault("input request fields other than the rectangle");
    }
    g_host.two_phase.expansion_x = ex;
    g_host.two_phase.expansion_y = ey;
}

int32_t CheckoutLayer(EffectRef ref, int32_t index, int32_t checkout_id,
                      const RenderRequest* request, int32_t time, int32_t time_step,
                      uint32_t time_scale, CheckoutResult* result) {
    CheckRef(ref);
    const HostInData& in = g_host.in;
    if (index != PARAM_INPUT || checkout_id != 0) HostFault("checkout_layer index or id");
    if (time != in.current_time || time_step != in.time_step || time_scale != in.time_scale) {
        HostFault("layer checked out at another time than the command's");
    }
    CheckWidenedRequest(g_host.two_phase.host_request, *request);
    if (FailsNow(FuzzedCall::CheckoutLayer)) return g_host.plan.code;
    // Set on success only, and CheckoutLayerPixels refuses to hand out pixels without it.
    g_host.two_phase.layer_checked_out = true;
    *result = g_host.two_phase.answer;
    return ERR_NONE;
}

int32_t CheckoutLayerPixels(EffectRef ref, int32_t checkout_id, EffectWorld** world) {
    CheckRef(ref);
    if (checkout_id != 0 || !g_host.two_phase.layer_checked_out) {
        HostFault("pixels of a layer that was not checked out");
    }
    if (FailsNow(FuzzedCall::CheckoutLayerPixels)) return g_host.plan.code;
    *world = &g_host.input.world;
    return ERR_NONE;
}

int32_t CheckinLayerPixels(EffectRef, int32_t) {
    HostFault("the effect hands layer pixels back, which it never does");
}

// Unlike the input pixels, the output needs no earlier layer checkout.
int32_t CheckoutOutput(EffectRef ref, EffectWorld** world) {
    CheckRef(ref);
    if (FailsNow(FuzzedCall::CheckoutOutput)) return g_host.plan.code;
    *world = &g_host.output.world;
    return ERR_NONE;
}

// Only its address matters; it serves as the effect_ref that CheckRef compares.
int g_effect_token;

}  // namespace

FuzzHost& ResetFuzzHost() {
    // Wipes the plan, ledger and worlds too, so a caller sets those after the reset. References to
    // the host from earlier calls show the new state.
    g_host = FuzzHost{};
    g_loaded = {};
    HostInData& in = g_host.in;
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.inter.load_string_table = LoadStringTable;
    in.inter.get_string = GetString;
    in.inter.release_string_table = ReleaseStringTable;
    UtilCallbacks& utils = g_host.utils;
    utils.iterate8 = Iterate<Pixel8, PIXEL_FORMAT_8, FuzzedCall::Iterate8>;
    utils.iterate16 = Iterate<Pixel16, PIXEL_FORMAT_16, FuzzedCall::Iterate16>;
    utils.new_handle = NewHandle;
    utils.dispose_handle = DisposeHandle;
    utils.ceil = Ceil;
    utils.pow = Pow;
    utils.sprintf = Sprintf;
    utils.strcpy = Strcpy;
    // This and the basic pointer below lead into g_host itself, so a copied FuzzHost would still
    // point at the global's tables.
    in.utils = &utils;
    g_host.basic = {AcquireSuite, ReleaseSuite};
    in.basic = &g_host.basic;
    in.effect_ref = reinterpret_cast<EffectRef>(&g_effect_token);
    g_host.pre_render_cb = {CheckoutLayer};
    g_host.region_render_cb = {CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
    return g_host;
}

// Aborting keeps the effect from swallowing a broken contract as just another error code, and
// gives the fuzzer a crash to report.
void HostFault(const char* what) {
    std::fprintf(stderr, "fuzz host: %s\n", what);
    std::abort();
}

int32_t ExpectedCode(FuzzedCall fired, FaultKind kind, int32_t code) {
    switch (fired) {
        case FuzzedCall::None:
        // A failure while giving something back is not expected to change the command's result.
        case FuzzedCall::ReleaseStringTable:
        case FuzzedCall::DisposeHandle:
        case FuzzedCall::ReleaseSuite:
            return ERR_NONE;
        case FuzzedCall::NewHandle:
            return ERR_OUT_OF_MEMORY;
        case FuzzedCall::AcquireWorldSuite:
            return ERR_HOST_CALLBACK;
        case FuzzedCall::AcquireScopedSuite:
            return ERR_MISSING_SUITE;
        case FuzzedCall::Blur:
        case FuzzedCall::IterateFloat:
            // Matches the two callbacks that throw bad_alloc: the exception must come out as
            // ERR_OUT_OF_MEMORY, any other kind as the plan's code.
            return kind == FaultKind::OutOfMemory ? ERR_OUT_OF_MEMORY : code;
        default:
            return code;
    }
}

// Covers suites and checked-out parameters only; a live handle or a loaded string table passes.
void CheckNothingHeld(const FuzzHost& host) {
    for (int held : host.ledger.suites_held) {
        if (held != 0) HostFault("a suite is still held after the command");
    }
    if (!host.ledger.params_out.empty()) HostFault("a parameter is still checked out");
}
