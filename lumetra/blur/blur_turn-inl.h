// Turning a bundle's 16 rows into lanes and back, a whole chunk at a time, in the
// vectors of the instruction set at hand. Every shuffle stays inside a 128-bit
// block, where every set has cheap ones (unpack on x86, zip on Arm): the blocks of
// one vector are loaded from, or stored to, different rows, so a 4 x 4 turn inside
// each block is all the turning there is. Lane i of a position is row i.
#if defined(LUMETRA_BLUR_TURN_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMETRA_BLUR_TURN_INL_H_
#undef LUMETRA_BLUR_TURN_INL_H_
#else
#define LUMETRA_BLUR_TURN_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>
#include <type_traits>

#include "lumetra/blur/blur_chain.h"
#include "lumetra/blur/blur_job.h"

HWY_BEFORE_NAMESPACE();
namespace lumetra {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR
// One lane a vector: the plain loops turn every chunk.
constexpr bool kTurnsInVectors = false;
template <typename T>
void GatherChunk(const uint8_t* const* at, Value<T>* out);
template <typename T>
void StoreChunk(const Value<T>* values, int64_t width, T* rows);
#else
constexpr bool kTurnsInVectors = true;

namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<uint32_t>;
using V32 = hn::Vec<D32>;
constexpr size_t kLanes = hn::MaxLanes(D32());    // 4, 8 or 16
constexpr size_t kBlocks = kLanes / 4;            // of 128 bits, in a vector
constexpr size_t kGroups = kBundleRows / kLanes;  // vectors of one position's lanes
static_assert(kBundleRows % kLanes == 0 && kLanes % 4 == 0);

// The vector whose block b holds the 16 bytes from at[b].
template <class D>
HWY_INLINE hn::Vec<D> LoadBlocks(D d, const uint8_t* const* at) {
    using L = hn::TFromD<D>;
    if constexpr (hn::MaxLanes(D()) * sizeof(L) == 16) {
        return hn::LoadU(d, reinterpret_cast<const L*>(at[0]));
    } else {
        const hn::Half<D> half;
        constexpr size_t kHalf = hn::MaxLanes(D()) * sizeof(L) / 32;
        return hn::Combine(d, LoadBlocks(half, at + kHalf), LoadBlocks(half, at));
    }
}

// Block b of v into the 16 bytes from to[b].
template <class D>
HWY_INLINE void StoreBlocks(D d, hn::Vec<D> v, uint8_t* const* to) {
    using L = hn::TFromD<D>;
    if constexpr (hn::MaxLanes(D()) * sizeof(L) == 16) {
        hn::StoreU(v, d, reinterpret_cast<L*>(to[0]));
    } else {
        const hn::Half<D> half;
        constexpr size_t kHalf = hn::MaxLanes(D()) * sizeof(L) / 32;
        StoreBlocks(half, hn::LowerHalf(half, v), to);
        StoreBlocks(half, hn::UpperHalf(half, v), to + kHalf);
    }
}

// Afterwards lane k of v[j] is what lane j of v[k] was, inside every block.
template <class D>
HWY_INLINE void Turn4(D d, hn::Vec<D> (&v)[4]) {
    const hn::Repartition<uint64_t, D> d64;
    const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d, v[0], v[1]));
    const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d, v[2], v[3]));
    const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d, v[0], v[1]));
    const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d, v[2], v[3]));
    v[0] = hn::BitCast(d, hn::InterleaveLower(d64, t0, t1));
    v[1] = hn::BitCast(d, hn::InterleaveUpper(d64, t0, t1));
    v[2] = hn::BitCast(d, hn::InterleaveLower(d64, t2, t3));
    v[3] = hn::BitCast(d, hn::InterleaveUpper(d64, t2, t3));
}

// The blocks of lane k of one group: rows g x kLanes + 4 b + k, at `offset` bytes
// into each row.
template <typename P>
HWY_INLINE void BlocksOf(P* const* rows, size_t k, int64_t offset, P* (&to)[kBlocks]) {
    for (size_t b = 0; b < kBlocks; ++b) to[b] = rows[4 * b + k] + offset;
}

// A whole chunk of 16 rows, every position inside src: out[x * 16 + i] is the
// sanitized alpha of row i at position x; at[i] is row i's first pixel.
template <typename T>
HWY_INLINE void GatherChunk(const uint8_t* const* at, Value<T>* HWY_RESTRICT out) {
    const D32 d;
    const hn::Repartition<uint64_t, D32> d64;
    const hn::Rebind<Value<T>, D32> dv;
    constexpr int64_t kPixel = 4 * sizeof(T);
    for (size_t g = 0; g < kGroups; ++g) {
        const uint8_t* const* rows = at + g * kLanes;
        Value<T>* HWY_RESTRICT lanes = out + g * kLanes;
        const uint8_t* from[kBlocks];
        if constexpr (std::is_same_v<T, float>) {
            // A block is a pixel; lane k of the result the alpha of lane k's row.
            const hn::Rebind<float, D32> df;
            const auto low = hn::Set(df, -kFloatAlphaLimit), high = hn::Set(df, kFloatAlphaLimit);
            for (int64_t x = 0; x < kChunk; ++x) {
                hn::Vec<decltype(df)> p[4];
                for (size_t k = 0; k < 4; ++k) {
                    BlocksOf(rows, k, x * kPixel, from);
                    p[k] = LoadBlocks(df, from);
                }
                const auto ab = hn::BitCast(d64, hn::InterleaveLower(df, p[0], p[1]));
                const auto cd = hn::BitCast(d64, hn::InterleaveLower(df, p[2], p[3]));
                const auto a = hn::BitCast(df, hn::InterleaveLower(d64, ab, cd));
                const auto clamped = hn::Add(hn::Min(hn::Max(a, low), high), hn::Zero(df));
                hn::StoreU(hn::IfThenElseZero(hn::IsFinite(a), clamped), dv, lanes + x * 16);
            }
        } else {
            // A block is four 8-bit pixels, or two 16-bit ones: four pixels' first
            // 32 bits, alpha lowest, are turned.
            const auto mask = hn::Set(d, std::numeric_limits<T>::max());
            for (int64_t x = 0; x < kChunk; x += 4) {
                V32 v[4];
                for (size_t k = 0; k < 4; ++k) {
                    BlocksOf(rows, k, x * kPixel, from);
                    if constexpr (sizeof(T) == 1) {
                        v[k] = LoadBlocks(d, from);
                    } else {
                        const V32 first = LoadBlocks(d, from);  // pixels 0 and 1
                        for (auto& f : from) f += 16;
                        const auto second = hn::BitCast(d64, LoadBlocks(d, from));  // 2 and 3
                        // Pixels 0, 2, 1, 3.
                        v[k] = hn::OddEven(hn::BitCast(d, hn::ShiftLeft<32>(second)), first);
                    }
                }
                Turn4(d, v);
                constexpr int64_t kOrder[4] = {0, sizeof(T) == 1 ? 1 : 2, sizeof(T) == 1 ? 2 : 1,
                                               3};
                for (size_t j = 0; j < 4; ++j) {
                    V32 a = hn::And(v[j], mask);
                    if constexpr (sizeof(T) == 2) a = hn::Min(a, hn::Set(d, kFull16));
                    hn::StoreU(hn::BitCast(dv, a), dv, lanes + (x + kOrder[j]) * 16);
                }
            }
        }
    }
}

// The other way: values[x * 16 + i], at most the depth's largest, into row i at x,
// for a whole chunk; row i at rows + i * width. A block stored holds 16 bytes of one
// row: 16 positions at 8 bits, the bytes of four 32-bit lanes, each lane holding
// positions four apart; 8 at 16 bits, two apart; 4 in float.
template <typename T>
HWY_INLINE void StoreChunk(const Value<T>* HWY_RESTRICT values, int64_t width,
                           T* HWY_RESTRICT rows) {
    const D32 d;
    constexpr int64_t kStride = 16 / sizeof(T) / 4;  // positions between a lane's samples
    constexpr int64_t kStep = 16 / sizeof(T);        // positions a block holds
    for (size_t g = 0; g < kGroups; ++g) {
        uint8_t* row_of[kLanes];
        for (size_t i = 0; i < kLanes; ++i) {
            row_of[i] = reinterpret_cast<uint8_t*>(rows + (g * kLanes + i) * width);
        }
        const Value<T>* HWY_RESTRICT lanes = values + g * kLanes;
        for (int64_t x = 0; x < kChunk; x += kStep) {
            V32 packed[4];
            for (int64_t s = 0; s < kStride; ++s) {
                V32 v[4];
                for (int64_t j = 0; j < 4; ++j) {
                    v[j] = hn::BitCast(d, hn::LoadU(hn::Rebind<Value<T>, D32>(),
                                                    lanes + (x + s + kStride * j) * 16));
                }
                Turn4(d, v);
                for (size_t k = 0; k < 4; ++k) {
                    // Lane j of v[k]: row k at x + s + kStride j, into byte s of the lane.
                    const V32 shifted = hn::ShiftLeftSame(v[k], int(8 * sizeof(T) * s));
                    packed[k] = s == 0 ? shifted : hn::Or(packed[k], shifted);
                }
            }
            for (size_t k = 0; k < 4; ++k) {
                uint8_t* to[kBlocks];
                BlocksOf(row_of, k, x * int64_t(sizeof(T)), to);
                StoreBlocks(d, packed[k], to);
            }
        }
    }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace lumetra
HWY_AFTER_NAMESPACE();

#endif  // LUMETRA_BLUR_TURN_INL_H_
