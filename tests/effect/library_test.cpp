// The built Mattrim.lmx, loaded as a host loads it, driven through its one export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/effect/recording_host.h"

namespace {

using test_host::MakeWorld;
using test_host::RecordingHost;

// Loads the built library with dlopen, looks up its entry point and sends it the commands of one
// session: setup, about, two renders and setdown. The recording host plays the other side and
// counts handles and suites, so the end of the test can check that everything taken was given
// back.
struct Library {
    void* handle = dlopen(MATTRIM_LMX_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    EffectMainFn Entry() const {
        return reinterpret_cast<EffectMainFn>(dlsym(handle, kEntryPointName));
    }
};

TEST(Library, LifeOfOneFrame) {
    // Declared before the host, so it is destroyed after it and the code stays loaded while the
    // host exists.
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    RecordingHost host;
    host.entry = lib.Entry();
    ASSERT_NE(host.entry, nullptr);

    ASSERT_EQ(host.Send(CMD_GLOBAL_SETUP), ERR_NONE);
    ASSERT_EQ(host.Send(CMD_PARAMS_SETUP), ERR_NONE);
    EXPECT_EQ(host.out.num_params, 3);
    ASSERT_EQ(host.Send(CMD_ABOUT), ERR_NONE);
    EXPECT_EQ(std::string(host.out.return_msg).rfind("Mattrim, v2.0", 0), 0u);

    auto in = MakeWorld<Pixel8>(4, 3);
    auto out = MakeWorld<Pixel8>(4, 3);
    in->Fill(Pixel8{220, 10, 20, 30});
    ParamDef input{}, view{}, choke{};
    input.u.layer.world = in->world;
    view.u.popup.value = VIEW_MATTE;
    choke.u.slider.value = 655360;
    ParamDef* params[] = {&input, &view, &choke};
    ASSERT_EQ(host.Send(CMD_RENDER, params, &out->world), ERR_NONE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const Pixel8 px = out->At<Pixel8>(x, y);
            EXPECT_EQ(px.alpha, 255);
            // Choke 655360 is 10.0 in 16.16 fixed point, giving the window 213..232, in which
            // alpha 220 maps to 94.
            EXPECT_EQ(px.red, 94);
        }

    // a fault inside the library comes back as a code, not an exception
    host.blur_throws_bad_alloc = true;
    EXPECT_EQ(host.Send(CMD_RENDER, params, &out->world), ERR_OUT_OF_MEMORY);
    host.blur_throws_bad_alloc = false;

    EXPECT_EQ(host.Send(CMD_GLOBAL_SETDOWN), ERR_NONE);
    EXPECT_EQ(host.live_handles(), 0);
    // The counts must also balance across the render that failed.
    EXPECT_EQ(host.Count("acquire_suite"), host.Count("release_suite"));
}

}  // namespace
