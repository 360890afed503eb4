// Row functions that re-threshold the blurred alpha of one extent row in place.
#pragma once

#include <cstdint>

#include "choke/level_tables.h"
#include "host/callbacks.h"
#include "host/codes.h"
#include "host/pixel_format.h"
#include "host/types.h"

// What a render hands every row call; read only, so rows may run on any thread.
struct LevelRowRefcon {
    int32_t pixel_count;      // pixels from the first one: the extent's width
    const void* level_table;  // 8-bit table, or 16-bit expanded lookup; unused for float
    float offset;             // float map only
    float scale;              // float map only
};

enum class RowView { FinalOutput, Matte };

template <typename Pixel>
struct RowDepth;

template <>
struct RowDepth<Pixel8> {
    static uint8_t Map(const LevelRowRefcon& row, uint8_t alpha) {
        return static_cast<const uint8_t*>(row.level_table)[alpha];
    }
};

template <>
struct RowDepth<Pixel16> {
    static uint16_t Map(const LevelRowRefcon& row, uint16_t alpha) {
        return LookupExpanded16(static_cast<const uint16_t*>(row.level_table), alpha);
    }
};

template <>
struct RowDepth<PixelFloat> {
    static float Map(const LevelRowRefcon& row, float alpha) {
        return MapLevelFloat(row.offset, row.scale, alpha);
    }
};

// Called once per row at the row's leftmost extent pixel; in and out may be the
// same pixels, so each pixel's alpha is read before that pixel is written.
template <typename Pixel, RowView kView>
int32_t LevelRow(void* refcon, int32_t /*x*/, int32_t /*y*/, Pixel* in, Pixel* out) {
    const LevelRowRefcon& row = *static_cast<const LevelRowRefcon*>(refcon);
    // A negative count (an extent whose right lies left of its left) does nothing.
    for (int32_t j = 0; j < row.pixel_count; ++j) {
        const auto mapped = RowDepth<Pixel>::Map(row, in[j].alpha);
        if constexpr (kView == RowView::Matte) {
            out[j].red = out[j].green = out[j].blue = mapped;
            out[j].alpha = PixelTraits<Pixel>::kFull;
        } else {
            out[j].alpha = mapped;
        }
    }
    return ERR_NONE;
}

template <typename Pixel>
using RowFnOf = int32_t (*)(void* refcon, int32_t x, int32_t y, Pixel* in, Pixel* out);

template <typename Pixel>
constexpr RowFnOf<Pixel> RowFor(bool matte) {
    return matte ? LevelRow<Pixel, RowView::Matte> : LevelRow<Pixel, RowView::FinalOutput>;
}

inline constexpr RowFn8 FinalRow8 = LevelRow<Pixel8, RowView::FinalOutput>;
inline constexpr RowFn8 MatteRow8 = LevelRow<Pixel8, RowView::Matte>;
inline constexpr RowFn16 FinalRow16 = LevelRow<Pixel16, RowView::FinalOutput>;
inline constexpr RowFn16 MatteRow16 = LevelRow<Pixel16, RowView::Matte>;
inline constexpr RowFnFloat FinalRowFloat = LevelRow<PixelFloat, RowView::FinalOutput>;
inline constexpr RowFnFloat MatteRowFloat = LevelRow<PixelFloat, RowView::Matte>;
