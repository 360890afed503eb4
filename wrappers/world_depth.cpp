// The bit depth of a world, from the pixel-format tag the world suite reports.
#include "wrappers/world_depth.h"

#include "host/callbacks.h"
#include "host/codes.h"
#include "wrappers/error_message.h"
#include "wrappers/suites.h"

namespace {

// Finds a world's depth by borrowing the world suite for one query and looking the returned tag up
// in a small table. The suite is given back before any result is judged.
struct TagDepth {
    uint32_t tag;
    int32_t depth;
};

constexpr TagDepth kTagDepths[] = {
    {PIXEL_FORMAT_FLOAT, 32},
    {PIXEL_FORMAT_16, 16},
    {PIXEL_FORMAT_8, 8},
};

}  // namespace

int32_t LMFX_GetEffectWorldRGBDepth(const HostInData* in_data, HostOutData* out_data,
                                    const EffectWorld* world, int32_t* depth) {
    const void* table = nullptr;
    const int32_t err =
        LMFX_AcquireSuite(in_data, out_data, kWorldSuiteName, kWorldSuiteVersion, nullptr, &table);
    // Nothing is held yet, and the acquire has already written its message.
    if (err != ERR_NONE) return err;

    uint32_t tag = 0;
    const int32_t call_err = static_cast<const WorldSuite2*>(table)->get_pixel_format(world, &tag);
    // Released whether or not the query failed.
    const int32_t release_err =
        LMFX_ReleaseSuite(in_data, out_data, kWorldSuiteName, kWorldSuiteVersion, nullptr);
    // The query's code wins if both calls fail; either failure leaves depth untouched.
    if (call_err != ERR_NONE) return call_err;
    if (release_err != ERR_NONE) return release_err;

    // A PIXEL_FORMAT_16 tag, for example, matches the second entry and stores 16.
    for (const TagDepth& known : kTagDepths) {
        if (known.tag == tag) {
            *depth = known.depth;
            return ERR_NONE;
        }
    }
    // The query itself succeeded, so no message exists yet for an unlisted tag.
    ReportErrorMessage(in_data, out_data, kUnexpectedPixelFormatMessage);
    return ERR_HOST_CALLBACK;
}
