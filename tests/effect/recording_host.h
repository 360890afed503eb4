// A host for tests: every callback and suite function records its call with its
// arguments, worlds hold real pixels, the blur is the identity, and any call can be
// made to fail. One host at a time; the C callbacks find it through a global.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/codes.h"
#include "host/entry.h"
#include "host/in_out_data.h"
#include "host/param_def.h"
#include "host/pixel_format.h"
#include "host/two_phase.h"
#include "host/world.h"

namespace test_host {

struct Call {
    std::string name;
    std::vector<std::string> args;
};

// A world with its own pixels; extent_hint covers it all until a test narrows it.
struct OwnedWorld {
    EffectWorld world{};
    std::vector<PixelFloat> storage;  // 16 bytes per pixel: room for every depth

    template <typename Pixel>
    Pixel& At(int x, int y) {
        auto* row = static_cast<uint8_t*>(world.data) + y * world.row_bytes;
        return reinterpret_cast<Pixel*>(row)[x];
    }
    template <typename Pixel>
    void Fill(Pixel value) {
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) At<Pixel>(x, y) = value;
    }
};

template <typename Pixel>
std::unique_ptr<OwnedWorld> MakeWorld(int width, int height) {
    auto w = std::make_unique<OwnedWorld>();
    w->storage.assign(static_cast<size_t>(width) * height, PixelFloat{});
    w->world.data = w->storage.data();
    w->world.row_bytes = static_cast<int64_t>(width) * sizeof(Pixel);
    w->world.pixel_format = PixelTraits<Pixel>::kFormat;
    w->world.width = width;
    w->world.height = height;
    w->world.extent_hint = {0, 0, width, height};
    return w;
}

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The entry point under test: the linked objects, or one found in the built library.
    EffectMainFn entry = EffectMainExtra;
    int32_t Send(int32_t cmd, ParamDef** params = nullptr, EffectWorld* output = nullptr,
                 void* extra = nullptr) {
        return entry(cmd, &in, &out, params, output, extra);
    }

    HostInData in{};
    HostOutData out{};
    UtilCallbacks utils{};
    BasicSuite basic{};
    WorldSuite2 world_suite{};
    BlurSuite1 blur_suite{};
    IterateFloatSuite1 iterate_float_suite{};
    PreRenderCallbacks pre_render_cb{};
    RegionRenderCallbacks region_render_cb{};

    // Calls in order, and ways to look at them.
    std::vector<Call> calls;
    std::vector<std::string> Names() const;
    std::vector<std::string> Log() const;  // "name(arg, arg)" per call
    std::vector<Call> CallsTo(const std::string& name) const;
    int Count(const std::string& name) const;
    void Forget() { calls.clear(); }

    // Pointers appear in recorded arguments under these names.
    void Name(const void* p, const std::string& name) { names_[p] = name; }
    std::string NameOf(const void* p) const;

    // The `nth` call (from 1, counting from now) of `name` returns `code`; nth 0
    // means every call. new_handle fails by returning null, whatever the code.
    void Fail(const std::string& name, int32_t code, int nth = 0);

    // Parameter values as the host keeps them, handed out at checkout.
    ParamDef stored[PARAM_COUNT]{};
    void SetView(int32_t view) { stored[PARAM_VIEW].u.popup.value = view; }
    void SetChoke(Fixed choke) { stored[PARAM_CHOKE].u.slider.value = choke; }
    std::vector<ParamDef> added;  // copies taken at add_param

    // String service: what load_string_table received, and what it leaves.
    StringTableDesc* loaded_table = nullptr;
    std::optional<StringTableDesc*> load_leaves;
    // The addresses of the variables handed to the last load and the last release.
    StringTableDesc** load_variable = nullptr;
    StringTableDesc** release_variable = nullptr;

    // Suite broker: a nonzero code from acquire_suite still leaves the table
    // unless this is false; false with no failure gives "0 but no table".
    bool acquire_leaves_table = true;

    // Handles alive now.
    int live_handles() const { return static_cast<int>(handles_.size()); }

    // Blur: copies src to dst (same format and size), or throws std::bad_alloc.
    bool blur_throws_bad_alloc = false;

    // Two-phase render.
    CheckoutResult checkout_answer{};
    RenderRequest last_request{};
    EffectWorld* layer_pixels = nullptr;
    EffectWorld* output_world = nullptr;

    // Used by the callbacks.
    int32_t Record(const std::string& name, std::vector<std::string> args);
    Handle NewHandle(uint64_t size);
    int32_t DisposeHandle(Handle handle);
    const ParamDef* last_checkout = nullptr;

private:
    struct Injection {
        int32_t code;
        int nth;  // 0: every call
        int seen;
    };
    std::map<std::string, Injection> injections_;
    std::map<const void*, std::string> names_;
    std::vector<std::unique_ptr<std::pair<void*, std::vector<uint8_t>>>> handles_;
};

RecordingHost& Current();

std::string Rect(const IntRect& r);
std::string Num(double v);

}  // namespace test_host
