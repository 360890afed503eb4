// NumPy arrays' pixels to host images and back.
#include "python/array_pixels.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/unchanged.h"
#include "host/rect.h"
#include "imagefile/sample_types.h"
#include "python/parallel_rows.h"
#include "python/stream_copy.h"

namespace {

constexpr ArrayChannels kChannels[] = {
    {1, {0, 0, 0, 0}, 1, {0, 0, 0, 0}, {0, 0, 0, -1}},
    {2, {0, 0, 0, 1}, 2, {0, 0, 0, 1}, {0, 0, 0, 1}},
    {3, {0, 1, 2, -1}, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
};

// The type the samples are converted in, as a file's are read: 8 and 16 bits as they
// are, everything else, and premultiplied samples (divided in float), as float.
SampleType CarryOf(OIIO::TypeDesc type, bool premultiplied) {
    return premultiplied ? SampleType::Float : SampleTypeOf(type);
}

bool Packed(const ArrayPixels& a) {
    const int64_t size = int64_t(a.type.size());
    return a.channel_stride == size && a.pixel_stride == a.channels * size;
}

// Row y of the array, packed, in `carry`: the array's own memory where it already is,
// else gathered and converted (by OpenImageIO, as a reader converts) into `buffers`.
struct RowBuffers {
    std::vector<uint8_t> packed, carried;
};

const uint8_t* RowIn(const ArrayPixels& a, int y, SampleType carry, RowBuffers& buffers) {
    const uint8_t* row = a.at(0, y);
    const size_t samples = size_t(a.width) * size_t(a.channels);
    const size_t size = a.type.size();
    if (!Packed(a)) {
        buffers.packed.resize(samples * size);
        for (int x = 0; x < a.width; ++x) {
            for (int c = 0; c < a.channels; ++c) {
                std::memcpy(&buffers.packed[(size_t(x) * a.channels + c) * size],
                            a.at(x, y) + c * a.channel_stride, size);
            }
        }
        row = buffers.packed.data();
    }
    const OIIO::TypeDesc to = TypeDescOf(carry);
    if (to == a.type) return row;
    buffers.carried.resize(samples * to.size());
    OIIO::convert_pixel_values(a.type, row, to, buffers.carried.data(), int(samples));
    return buffers.carried.data();
}

// Runs of `count` pixels of the array from x, y into `to`, every channel the array has.
void CopyPixels(const ArrayPixels& a, int x, int y, int count, int out_channels, uint8_t* to) {
    const size_t size = a.type.size();
    if (Packed(a) && a.channels == out_channels) {
        std::memcpy(to, a.at(x, y), size_t(count) * a.channels * size);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* from = a.at(x + i, y);
        for (int c = 0; c < a.channels; ++c) {
            std::memcpy(to + (size_t(i) * out_channels + c) * size, from + c * a.channel_stride,
                        size);
        }
    }
}

// Row `line` by the rule, run by run: the runs of `kept` it keeps come from the array,
// the pixels between them from convert(rect); at(x) is where pixel x goes.
template <typename Convert, typename At>
void KeepRuns(const lumetra::Image& result, const Unchanged& unchanged, const IntRect& line,
              const IntRect& kept, int out_channels, const Convert& convert, const At& at) {
    const lumetra::Image& input = *unchanged.input;
    // The alpha an RGB array lacks comes from the result, kept runs too.
    const bool all_kept = unchanged.array->channels == out_channels;
    int x = line.left;
    const auto convert_until = [&](int to_x) {
        if (x < to_x) convert({x, line.top, to_x, line.bottom});
        x = std::max(x, to_x);
    };
    ForEachUnchangedRun(result, input, kept, [&](int run_x, int run_y, int count) {
        convert_until(all_kept ? run_x : run_x + count);
        CopyPixels(*unchanged.array, run_x - input.x, run_y - input.y, count, out_channels,
                   at(run_x));
        x = run_x + count;
    });
    convert_until(line.right);
}

}  // namespace

const ArrayChannels* ChannelsFor(int channels) {
    for (const ArrayChannels& row : kChannels) {
        if (row.channels == channels) return &row;
    }
    return nullptr;
}

void ArrayToHost(const ArrayPixels& array, const ArrayChannels& channels, bool premultiplied,
                 lumetra::Image& image, int threads) {
    const SampleType carry = CarryOf(array.type, premultiplied);
    ParallelRows(array.height, threads, [&](int top, int bottom) {
        RowBuffers buffers;
        for (int y = top; y < bottom; ++y) {
            FileToHost(RowIn(array, y, carry, buffers), carry, array.channels, channels.in,
                       premultiplied, image, y, 1);
        }
    });
}

void HostToArray(const lumetra::Image& result, const OutputPixels& out, const ChannelMap& map,
                 bool premultiplied, const Unchanged* unchanged, int threads) {
    const SampleType carry = CarryOf(out.type, premultiplied);
    const OIIO::TypeDesc carried = TypeDescOf(carry);
    const Premultiply times = premultiplied ? Premultiply::Yes : Premultiply::No;
    const size_t pixel_bytes = size_t(out.channels) * out.type.size();
    const size_t row_bytes = size_t(out.width) * pixel_bytes;
    // Straight RGBA the host holds exactly: the rule in the conversion's own pass.
    const bool rgba =
        out.channels == 4 && map.red == 0 && map.green == 1 && map.blue == 2 && map.alpha == 3;
    const bool one_pass = unchanged && rgba && !premultiplied && carried == out.type &&
                          HoldsRgbaExactly(result.depth()) && unchanged->array->channels == 4 &&
                          Packed(*unchanged->array);
    ParallelRows(out.height, threads, [&](int top, int bottom) {
        // Each row is made here, in the caches, and streamed to the array.
        thread_local std::vector<uint8_t> row, buffer;
        row.resize(row_bytes);
        const auto at = [&](int x) { return row.data() + size_t(x - result.x) * pixel_bytes; };
        // The result's pixels of `rect`, a part of one row.
        const auto convert = [&](const IntRect& rect) {
            if (carried == out.type) {
                HostToFile(result, rect, carry, out.channels, map, times, at(rect.left));
                return;
            }
            const int samples = int(Area(rect)) * out.channels;
            buffer.resize(size_t(samples) * carried.size());
            HostToFile(result, rect, carry, out.channels, map, times, buffer.data());
            OIIO::convert_pixel_values(carried, buffer.data(), out.type, at(rect.left), samples);
        };
        for (int y = result.y + top; y < result.y + bottom; ++y) {
            const IntRect line{result.x, y, result.x + out.width, y + 1};
            const IntRect kept =
                unchanged ? Intersect(line, unchanged->input->bounds()) : IntRect{};
            uint8_t* const to = out.data + size_t(y - result.y) * row_bytes;
            if (one_pass && kept == line) {
                // Straight into the array, past the caches: a pass through a row of
                // its own costs one thread more than it saves.
                const lumetra::Image& input = *unchanged->input;
                UnchangedRowToRgba(result, line.left, y, out.width,
                                   unchanged->array->at(line.left - input.x, y - input.y), to);
                continue;
            }
            if (IsEmpty(kept)) {
                convert(line);
            } else {
                KeepRuns(result, *unchanged, line, kept, out.channels, convert, at);
            }
            StreamCopy(to, row.data(), row_bytes);
        }
    });
}
