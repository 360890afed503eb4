// A host for tests that records every call it receives.
#include "tests/effect/recording_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "tests/support/world_pixels.h"

namespace test_host {
namespace {

// Plain callback functions play the host that an effect calls, and they all reach the one live
// RecordingHost through this pointer. Its constructor sets the pointer and fills the callback
// tables; Send then enters the effect, which calls back through those tables. A callback passes
// its name and arguments to Record, which logs them and looks for an injected failure, and then
// does a small real job or gives back the code. Tests read the outcome through Log, CallsTo and
// Count, so names and failures have to be set before the call they concern.
RecordingHost* g_host = nullptr;
char g_effect_token;

std::string Int(int64_t v) { return std::to_string(v); }
std::string Ptr(const void* p) { return g_host->NameOf(p); }
std::string Text(const char* s) { return s ? s : "(null)"; }

// The display text of an entry: what follows the key's "=".
const char* DefaultText(const StringTableDesc* table, int32_t index) {
    // Only the first "=" splits the text, so "a=b=c" gives "b=c", and a text without one comes
    // back whole.
    const char* text = table->entries[index].text;
    const char* eq = std::strchr(text, '=');
    return eq ? eq + 1 : text;
}

int32_t CheckoutParam(EffectRef ref, int32_t index, int32_t time, int32_t step, uint32_t scale,
                      ParamDef* out) {
    // Recording comes first, so a failed checkout is still logged while the caller's record and
    // last_checkout keep their old contents.
    const int32_t err =
        g_host->Record("checkout_param", {Ptr(ref), Int(index), Int(time), Int(step), Int(scale)});
    if (err != ERR_NONE) return err;
    *out = g_host->stored[index];
    // CheckinParam compares this address with the record handed back, so a copy of the record
    // counts as another one.
    g_host->last_checkout = out;
    return ERR_NONE;
}

int32_t CheckinParam(EffectRef ref, ParamDef* param) {
    return g_host->Record(
        "checkin_param",
        {Ptr(ref), param == g_host->last_checkout ? "the checked-out record" : "another record"});
}

int32_t AddParam(EffectRef ref, int32_t index, const ParamDef* def) {
    const int32_t err = g_host->Record("add_param", {Ptr(ref), Int(index), Int(def->param_type)});
    if (err == ERR_NONE) g_host->added.push_back(*def);
    return err;
}

int32_t LoadStringTable(StringTableDesc** table, int32_t key) {
    // The pointer is saved and named before Record, so the log reads "loaded table" and the test
    // still has it if the variable is overwritten below.
    g_host->loaded_table = *table;
    g_host->load_variable = table;
    g_host->Name(*table, "loaded table");
    const int32_t err = g_host->Record("load_string_table", {Ptr(*table), Int(key)});
    // The optional separates "leave the variable alone" from "store null": a null pointer held in
    // it is written too, even when an error is returned.
    if (g_host->load_leaves) *table = *g_host->load_leaves;
    return err;
}

const char* GetString(StringTableDesc* table, int32_t index, int32_t a, int32_t b) {
    g_host->Record("get_string", {Ptr(table), Int(index), Int(a), Int(b)});
    return DefaultText(table, index);
}

int32_t ReleaseStringTable(StringTableDesc** table) {
    // The variable's address is kept for comparison with load_variable; the variable itself is not
    // cleared.
    g_host->release_variable = table;
    return g_host->Record("release_string_table", {Ptr(*table)});
}

template <typename Pixel>
int32_t Iterate(const char* name, HostInData* in_data, int32_t base, int32_t final,
                EffectWorld* src, const IntRect* area, void* refcon,
                int32_t (*row_fn)(void*, int32_t, int32_t, Pixel*, Pixel*), EffectWorld* dst) {
    const int32_t err = g_host->Record(
        name, {Ptr(in_data), Int(base), Int(final), Ptr(src), Rect(*area), Ptr(dst)});
    if (err != ERR_NONE) return err;
    return test_support::IteratePixels<Pixel>(src, area, refcon, row_fn, dst);
}

int32_t Iterate8(HostInData* in_data, int32_t base, int32_t final, EffectWorld* src,
                 const IntRect* area, void* refcon, RowFn8 fn, EffectWorld* dst) {
    // Pixel is deduced from the type of fn, so the wrappers differ only in that type and the
    // logged name.
    return Iterate("iterate8", in_data, base, final, src, area, refcon, fn, dst);
}

int32_t Iterate16(HostInData* in_data, int32_t base, int32_t final, EffectWorld* src,
                  const IntRect* area, void* refcon, RowFn16 fn, EffectWorld* dst) {
    return Iterate("iterate16", in_data, base, final, src, area, refcon, fn, dst);
}

int32_t IterateFloat(HostInData* in_data, int32_t base, int32_t final, EffectWorld* src,
                     const IntRect* area, void* refcon, RowFnFloat fn, EffectWorld* dst) {
    return Iterate("iterate_float", in_data, base, final, src, area, refcon, fn, dst);
}

Handle NewHandle(uint64_t size) { return g_host->NewHandle(size); }
int32_t DisposeHandle(Handle handle) { return g_host->DisposeHandle(handle); }

double Ceil(double x) {
    // The code from Record is dropped here, as in GetString, so an injected failure does not
    // change the result.
    g_host->Record("ceil", {Num(x)});
    return std::ceil(x);
}

double Pow(double x, double y) {
    g_host->Record("pow", {Num(x), Num(y)});
    return std::pow(x, y);
}

int32_t Sprintf(char* dst, const char* format, ...) {
    g_host->Record("sprintf", {Ptr(dst), Text(format)});
    va_list args;
    va_start(args, format);
    // Output is cut to kReturnMsgSize bytes with the terminator, so dst needs that much room; n is
    // the full length before any cut.
    const int n = std::vsnprintf(dst, kReturnMsgSize, format, args);
    va_end(args);
    return n;
}

char* Strcpy(char* dst, const char* src) {
    g_host->Record("strcpy", {Ptr(dst), Text(src)});
    return std::strcpy(dst, src);
}

const void* SuiteTable(const std::string& name, int32_t version) {
    RecordingHost& h = *g_host;
    if (name == kWorldSuiteName && version == kWorldSuiteVersion) return &h.world_suite;
    if (name == kBlurSuiteName && version == kBlurSuiteVersion) return &h.blur_suite;
    if (name == kIterateFloatSuiteName && version == kIterateFloatSuiteVersion)
        return &h.iterate_float_suite;
    return nullptr;
}

int32_t AcquireSuite(const char* name, int32_t version, const void** out) {
    const int32_t err = g_host->Record("acquire_suite", {Text(name), Int(version)});
    // The table is written whatever err says. With acquire_leaves_table off, the caller's variable
    // is not touched at all.
    if (g_host->acquire_leaves_table) *out = SuiteTable(name, version);
    return err;
}

int32_t ReleaseSuite(const char* name, int32_t version) {
    return g_host->Record("release_suite", {Text(name), Int(version)});
}

int32_t GetPixelFormat(const EffectWorld* world, uint32_t* tag) {
    const int32_t err = g_host->Record("get_pixel_format", {Ptr(world)});
    if (err == ERR_NONE) *tag = world->pixel_format;
    return err;
}

int32_t Blur(EffectRef ref, const EffectWorld* src, float radius_a, float radius_b, int32_t mode,
             int32_t opt1, int32_t opt2, int32_t opt3, EffectWorld* dst) {
    const int32_t err =
        g_host->Record("blur", {Ptr(ref), Ptr(src), Num(radius_a), Num(radius_b), Int(mode),
                                Int(opt1), Int(opt2), Int(opt3), Ptr(dst)});
    // The throw comes after Record, so the call is in the log, and it wins over an injected error
    // code.
    if (g_host->blur_throws_bad_alloc) throw std::bad_alloc();
    if (err != ERR_NONE) return err;
    // One block copy covers the whole image, so format, size and stride must all agree; on a
    // mismatch the call still succeeds and dst keeps its pixels.
    const bool same_shape = src->pixel_format == dst->pixel_format && src->width == dst->width &&
                            src->height == dst->height && src->row_bytes == dst->row_bytes;
    // The effect's second pass blurs the output onto itself. The copy is skipped then, because
    // memcpy must not get overlapping buffers.
    if (src != dst && same_shape) {
        std::memcpy(dst->data, src->data, static_cast<size_t>(src->row_bytes) * src->height);
    }
    return ERR_NONE;
}

int32_t CheckoutLayer(EffectRef ref, int32_t index, int32_t id, const RenderRequest* request,
                      int32_t time, int32_t step, uint32_t scale, CheckoutResult* result) {
    g_host->last_request = *request;
    const int32_t err = g_host->Record(
        "checkout_layer",
        {Ptr(ref), Int(index), Int(id), Rect(request->rect), Int(time), Int(step), Int(scale)});
    if (err == ERR_NONE) *result = g_host->checkout_answer;
    return err;
}

int32_t CheckoutLayerPixels(EffectRef ref, int32_t id, EffectWorld** world) {
    const int32_t err = g_host->Record("checkout_layer_pixels", {Ptr(ref), Int(id)});
    if (err == ERR_NONE) *world = g_host->layer_pixels;
    return err;
}

int32_t CheckinLayerPixels(EffectRef ref, int32_t id) {
    return g_host->Record("checkin_layer_pixels", {Ptr(ref), Int(id)});
}

int32_t CheckoutOutput(EffectRef ref, EffectWorld** world) {
    const int32_t err = g_host->Record("checkout_output", {Ptr(ref)});
    if (err == ERR_NONE) *world = g_host->output_world;
    return err;
}

}  // namespace

RecordingHost::RecordingHost() {
    // The newest host takes over all callbacks, so calls made through an older host's tables are
    // recorded here too.
    g_host = this;
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.inter.load_string_table = LoadStringTable;
    in.inter.get_string = GetString;
    in.inter.release_string_table = ReleaseStringTable;
    utils.iterate8 = Iterate8;
    utils.iterate16 = Iterate16;
    // The qualifier is needed: inside this class a bare NewHandle or DisposeHandle names the
    // member function, not the callback.
    utils.new_handle = test_host::NewHandle;
    utils.dispose_handle = test_host::DisposeHandle;
    utils.ceil = Ceil;
    utils.pow = Pow;
    utils.sprintf = Sprintf;
    utils.strcpy = Strcpy;
    basic.acquire_suite = AcquireSuite;
    basic.release_suite = ReleaseSuite;
    world_suite.get_pixel_format = GetPixelFormat;
    blur_suite.blur = Blur;
    iterate_float_suite.iterate = test_host::IterateFloat;
    pre_render_cb.checkout_layer = CheckoutLayer;
    region_render_cb.checkout_layer_pixels = CheckoutLayerPixels;
    region_render_cb.checkin_layer_pixels = CheckinLayerPixels;
    region_render_cb.checkout_output = CheckoutOutput;

    in.utils = &utils;
    in.effect_ref = reinterpret_cast<EffectRef>(&g_effect_token);
    in.current_time = 240;
    in.time_step = 10;
    in.time_scale = 240;
    in.downsample_x = {1, 1};
    in.downsample_y = {1, 1};
    in.basic = &basic;

    // CheckoutParam hands out whole copies of these records, so each needs its type; the choke
    // value stays 0 until SetChoke.
    stored[PARAM_INPUT].param_type = PARAM_TYPE_LAYER;
    stored[PARAM_VIEW].param_type = PARAM_TYPE_POPUP;
    stored[PARAM_VIEW].u.popup.value = VIEW_FINAL_OUTPUT;
    stored[PARAM_CHOKE].param_type = PARAM_TYPE_FIXED_SLIDER;

    Name(nullptr, "null");
    Name(&in, "in_data");
    Name(in.effect_ref, "ref");
    Name(out.return_msg, "return_msg");
}

RecordingHost::~RecordingHost() { g_host = nullptr; }

RecordingHost& Current() { return *g_host; }

std::vector<std::string> RecordingHost::Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.name);
    return names;
}

std::vector<std::string> RecordingHost::Log() const {
    std::vector<std::string> log;
    for (const Call& c : calls) {
        std::string line = c.name + "(";
        for (size_t i = 0; i < c.args.size(); ++i) line += (i ? ", " : "") + c.args[i];
        log.push_back(line + ")");
    }
    return log;
}

// Returns copies, so the result outlives Forget and later calls.
std::vector<Call> RecordingHost::CallsTo(const std::string& name) const {
    std::vector<Call> found;
    for (const Call& c : calls)
        if (c.name == name) found.push_back(c);
    return found;
}

int RecordingHost::Count(const std::string& name) const {
    return static_cast<int>(CallsTo(name).size());
}

std::string RecordingHost::NameOf(const void* p) const {
    const auto it = names_.find(p);
    return it == names_.end() ? "unnamed" : it->second;
}

void RecordingHost::Fail(const std::string& name, int32_t code, int nth) {
    // Setting the same name again replaces the earlier injection and restarts its count.
    injections_[name] = {code, nth, 0};
}

// Injections match the call's name, or its name with the first argument in
// parentheses ("acquire_suite(NVB Blur Suite)").
int32_t RecordingHost::Record(const std::string& name, std::vector<std::string> args) {
    // The keys are built before args is moved into calls, because the narrower key needs args[0].
    std::vector<std::string> keys;
    if (!args.empty()) keys.push_back(name + "(" + args[0] + ")");
    keys.push_back(name);
    calls.push_back({name, std::move(args)});
    // The narrower key is tried first. If it fires, the plain name's counter does not move; if it
    // is not due, the plain name still gets its chance.
    for (const std::string& key : keys) {
        const auto it = injections_.find(key);
        if (it == injections_.end()) continue;
        Injection& inj = it->second;
        ++inj.seen;
        // With code 8 and nth 2, the first match makes seen 1 and passes, the second returns 8,
        // and the third passes again.
        if (inj.nth == 0 || inj.seen == inj.nth) return inj.code;
    }
    return ERR_NONE;
}

Handle RecordingHost::NewHandle(uint64_t size) {
    if (Record("new_handle", {Int(static_cast<int64_t>(size))}) != ERR_NONE) return nullptr;
    // Each block has its own allocation, so the address of its first member, which is the handle,
    // stays valid when handles_ grows.
    auto block = std::make_unique<std::pair<void*, std::vector<uint8_t>>>();
    block->second.assign(size, 0xAB);  // not zeroed: the effect must write what it reads
    block->first = block->second.data();
    Handle handle = &block->first;
    Name(handle, "global handle");
    handles_.push_back(std::move(block));
    return handle;
}

int32_t RecordingHost::DisposeHandle(Handle handle) {
    const int32_t err = Record("dispose_handle", {NameOf(handle)});
    // The block is freed even when an error is injected. A handle not in the list removes nothing,
    // though the call is logged.
    std::erase_if(handles_, [&](const auto& block) { return &block->first == handle; });
    return err;
}

std::string Rect(const IntRect& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)", r.left, r.top, r.right, r.bottom);
    return buf;
}

std::string Num(double v) {
    char buf[32];
    // Nine significant digits tell any two different floats apart, and %g drops trailing zeros, so
    // a radius of 5.0 is logged as "5".
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

}  // namespace test_host
