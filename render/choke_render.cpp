// One frame of the effect: window, levels, two blur passes, then the row pass.
#include "render/choke_render.h"

#include "choke/choke_window.h"
#include "choke/level_tables.h"
#include "choke/row_callbacks.h"
#include "host/codes.h"
#include "wrappers/suite_calls.h"
#include "wrappers/world_depth.h"

namespace {

// What differs between the depths: the level mapping a render prepares, on its
// stack, and the host service that walks the rows.
template <typename Pixel>
struct DriverDepth;

// 8 and 16 bits: a table built once per render, rows walked by a util callback.
template <typename Pixel, typename Entry, int kTableSize,
          void (*kBuild)(const HostInData*, int32_t, int32_t, int32_t, int32_t, double, bool,
                         Entry*),
          IterateFn<RowFnOf<Pixel>> UtilCallbacks::*kIterate>
struct TableDriverDepth {
    struct Levels {
        Entry table[kTableSize];
    };
    static void Prepare(const HostInData* in_data, int32_t black, int32_t white, Levels& levels,
                        LevelRowRefcon& row) {
        kBuild(in_data, black, white, 0, 255, 1.0, false, levels.table);
        row.level_table = levels.table;
    }
    static int32_t Iterate(HostInData* in_data, int32_t progress_final, EffectWorld* world,
                           const IntRect* area, LevelRowRefcon* row, RowFnOf<Pixel> row_fn) {
        return (in_data->utils->*kIterate)(in_data, 0, progress_final, world, area, row, row_fn,
                                           world);
    }
};

template <>
struct DriverDepth<Pixel8> : TableDriverDepth<Pixel8, uint8_t, kLevelTable8Size, BuildLevelTable8,
                                              &UtilCallbacks::iterate8> {};

// 16 bits: the table expanded to every alpha, so each pixel is one read.
template <>
struct DriverDepth<Pixel16> : TableDriverDepth<Pixel16, uint16_t, kLevelTable16Size,
                                               BuildLevelTable16, &UtilCallbacks::iterate16> {
    struct Levels {
        uint16_t table[kLevelTable16Size];
        uint16_t lookup[kLevelLookup16Size];
    };
    static void Prepare(const HostInData* in_data, int32_t black, int32_t white, Levels& levels,
                        LevelRowRefcon& row) {
        BuildLevelTable16(in_data, black, white, 0, 255, 1.0, false, levels.table);
        ExpandLevelTable16(levels.table, levels.lookup);
        row.level_table = levels.lookup;
    }
};

template <>
struct DriverDepth<PixelFloat> {
    struct Levels {};  // two coefficients in the row record instead of a table
    static void Prepare(const HostInData*, int32_t black, int32_t white, Levels&,
                        LevelRowRefcon& row) {
        const FloatLevelMap map = FloatLevelCoefficients(black, white);
        row.offset = map.offset;
        row.scale = map.scale;
    }
    static int32_t Iterate(HostInData* in_data, int32_t progress_final, EffectWorld* world,
                           const IntRect* area, LevelRowRefcon* row, RowFnFloat row_fn) {
        return IterateFloat(in_data, 0, progress_final, world, area, row, row_fn, world);
    }
};

template <typename Pixel>
int32_t RenderChokeDriver(HostInData* in_data, HostOutData* out_data, EffectWorld* input_world,
                          Fixed choke, bool matte, EffectWorld* output_world) {
    using Depth = DriverDepth<Pixel>;
    const IntRect extent = output_world->extent_hint;
    LevelRowRefcon row{};
    row.pixel_count = extent.right - extent.left;
    // One pixel wide: the host calls the row function once per extent row, at the
    // row's leftmost pixel, and the function covers the whole row from there.
    const IntRect area{extent.left, extent.top, extent.left + 1, extent.bottom};
    const int32_t progress_final =
        2 * (output_world->width + output_world->height) - extent.top + extent.bottom;

    int32_t black = 0;
    int32_t white = 0;
    double radius = 0.0;
    int32_t err = ComputeChokeWindow(in_data, choke, &black, &white, &radius);
    if (err != ERR_NONE) return err;

    typename Depth::Levels levels;
    Depth::Prepare(in_data, black, white, levels, row);

    const float r = static_cast<float>(radius);
    err = BlurWorldTwice(in_data, out_data, input_world, r, r, output_world);
    if (err != ERR_NONE) return err;

    return Depth::Iterate(in_data, progress_final, output_world, &area, &row, RowFor<Pixel>(matte));
}

constexpr auto RenderChoke8 = RenderChokeDriver<Pixel8>;
constexpr auto RenderChoke16 = RenderChokeDriver<Pixel16>;
constexpr auto RenderChokeFloat = RenderChokeDriver<PixelFloat>;

}  // namespace

int32_t RenderChoke(HostInData* in_data, HostOutData* out_data, EffectWorld* input_world,
                    Fixed choke, bool matte, EffectWorld* output_world) {
    int32_t depth = 0;
    const int32_t err = LMFX_GetEffectWorldRGBDepth(in_data, out_data, output_world, &depth);
    if (err != ERR_NONE) return err;
    switch (depth) {
        case 8:
            return RenderChoke8(in_data, out_data, input_world, choke, matte, output_world);
        case 16:
            return RenderChoke16(in_data, out_data, input_world, choke, matte, output_world);
        case 32:
            return RenderChokeFloat(in_data, out_data, input_world, choke, matte, output_world);
    }
    return ERR_HOST_CALLBACK;  // the depth query reports no other depth with success
}

int32_t BlurWorldTwice(const HostInData* in_data, HostOutData* out_data, const EffectWorld* src,
                       float radius_a, float radius_b, EffectWorld* dst) {
    const float half_a = static_cast<float>(radius_a * 0.5);
    const float half_b = static_cast<float>(radius_b * 0.5);
    const int32_t err = BlurWorld(in_data, out_data, src, half_a, half_b, kBlurMode, kBlurOpt1,
                                  kBlurOpt2, kBlurOpt3, dst);
    if (err != ERR_NONE) return err;
    return BlurWorld(in_data, out_data, dst, half_a, half_b, kBlurMode, kBlurOpt1, kBlurOpt2,
                     kBlurOpt3, dst);
}
