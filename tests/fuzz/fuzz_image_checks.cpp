// Fuzz target: the command's own checks and conversions of a decoded image. Half the
// inputs convert arbitrary samples (any sample type, channel count, channel order,
// straight or premultiplied, any host depth) to host pixels and back; the other half
// write a small image of arbitrary layout (channel names and count, alpha channel,
// sample type, straight or premultiplied) to a memory-backed file and read it as the
// command does, against an arbitrary pixel limit. The files are always well formed:
// the decoders themselves are fuzzed only in the long run.
#include <OpenImageIO/imageio.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "frame/pixel_convert.h"
#include "imagefile/read_image.h"

namespace {

constexpr int kMaxSide = 48;
constexpr int kMaxChannels = 6;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "image checks: %s\n", what);
    std::abort();
}

lumetra::Depth PickDepth(FuzzedDataProvider& fdp) {
    return fdp.PickValueInArray(
        {lumetra::Depth::Eight, lumetra::Depth::Sixteen, lumetra::Depth::Float});
}

// Host samples of one pixel as floats on the 0..1 scale, alpha first.
void HostPixel(const lumetra::Image& image, int x, int y, float out[4]) {
    lumetra::WithPixelType(image.depth(), [&]<typename Pixel>() {
        using Channel = typename PixelTraits<Pixel>::Channel;
        const Channel* p = image.pixels<Channel>(y) + 4 * x;
        for (int c = 0; c < 4; ++c) out[c] = p[c] / float(PixelTraits<Pixel>::kFull);
    });
}

// Integer host pixels stay within their depth's full value, whatever came in.
void CheckHostRange(const lumetra::Image& image) {
    if (image.depth() != lumetra::Depth::Sixteen) return;
    for (int y = 0; y < image.height(); ++y) {
        for (int i = 0; i < 4 * image.width(); ++i) {
            if (image.pixels<uint16_t>(y)[i] > kFull16) Fault("16-bit host value above full");
        }
    }
}

// Samples to host and back. Straight 8-bit and float samples come back as they were,
// 16-bit within one code value, for the channels the map used in order.
void ConvertSamples(FuzzedDataProvider& fdp) {
    const SampleType type =
        fdp.PickValueInArray({SampleType::U8, SampleType::U16, SampleType::Float});
    const int channels = fdp.ConsumeIntegralInRange(1, kMaxChannels);
    ChannelMap map;
    map.red = fdp.ConsumeIntegralInRange(0, channels - 1);
    map.green = fdp.ConsumeIntegralInRange(0, channels - 1);
    map.blue = fdp.ConsumeIntegralInRange(0, channels - 1);
    map.alpha = fdp.ConsumeIntegralInRange(-1, channels - 1);
    const bool premultiplied = fdp.ConsumeBool();
    const int width = fdp.ConsumeIntegralInRange(0, kMaxSide);
    const int height = fdp.ConsumeIntegralInRange(0, kMaxSide);
    lumetra::Image image(width, height, PickDepth(fdp));

    const size_t count = size_t(width) * height * channels * SampleBytes(type);
    std::vector<uint8_t> samples = fdp.ConsumeBytes<uint8_t>(count);
    samples.resize(count);
    FileToHost(samples.data(), type, channels, map, premultiplied, image);
    CheckHostRange(image);

    const bool same_scale = (type == SampleType::U8 && image.depth() == lumetra::Depth::Eight) ||
                            (type == SampleType::Float && image.depth() == lumetra::Depth::Float);
    const bool in_order =
        map.red == 0 && map.green == 1 && map.blue == 2 && map.alpha == 3 && channels == 4;
    std::vector<uint8_t> back(size_t(width) * height * 4 * SampleBytes(type));
    HostToFile(image, type, 4, ChannelMap{}, false, back.data());
    if (premultiplied || !in_order) return;
    if (same_scale && back != samples) {
        // Float NaN payloads may change; NaN must stay NaN.
        if (type != SampleType::Float) Fault("8-bit samples changed on their way through");
        const float* a = reinterpret_cast<const float*>(samples.data());
        const float* b = reinterpret_cast<const float*>(back.data());
        for (size_t i = 0; i < samples.size() / sizeof(float); ++i) {
            if (std::isnan(a[i]) ? !std::isnan(b[i]) : std::memcmp(&a[i], &b[i], 4) != 0) {
                Fault("float samples changed on their way through");
            }
        }
    }
    if (type == SampleType::U16 && image.depth() == lumetra::Depth::Sixteen) {
        const uint16_t* a = reinterpret_cast<const uint16_t*>(samples.data());
        const uint16_t* b = reinterpret_cast<const uint16_t*>(back.data());
        for (size_t i = 0; i < samples.size() / 2; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > 1) Fault("16-bit samples moved by more than 1");
            if ((a[i] == 0 || a[i] == 65535) && a[i] != b[i]) Fault("16-bit 0 or full moved");
        }
    }
}

// In memory where the machine has a memory file system.
std::string ScratchPath(const char* extension) {
    static const std::string folder = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path().string();
    return folder + "/mattrim-fuzz-" + std::to_string(getpid()) + "." + extension;
}

// A small image of arbitrary layout, written as a real file; false when the format
// will not hold that layout.
bool WriteLayout(FuzzedDataProvider& fdp, const std::string& path, OIIO::ImageSpec& spec) {
    const bool exr = path.ends_with(".exr");
    const OIIO::TypeDesc type =
        exr ? fdp.PickValueInArray({OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT})
            : fdp.PickValueInArray(
                  {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16, OIIO::TypeDesc::FLOAT});
    spec = OIIO::ImageSpec(fdp.ConsumeIntegralInRange(1, kMaxSide),
                           fdp.ConsumeIntegralInRange(1, kMaxSide),
                           fdp.ConsumeIntegralInRange(1, kMaxChannels), type);
    static const char* const kNames[] = {"R", "G", "B", "A", "Y", "Z", "mask", "R"};
    for (std::string& name : spec.channelnames) name = fdp.PickValueInArray(kNames);
    spec.alpha_channel = fdp.ConsumeIntegralInRange(-1, spec.nchannels - 1);
    if (fdp.ConsumeBool()) spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("compression", "none");  // only the layout is under test
    spec.x = fdp.ConsumeIntegralInRange(-kMaxSide, kMaxSide);
    spec.y = fdp.ConsumeIntegralInRange(-kMaxSide, kMaxSide);
    const size_t bytes = spec.image_bytes();
    std::vector<uint8_t> pixels = fdp.ConsumeBytes<uint8_t>(bytes);
    pixels.resize(bytes);
    auto out = OIIO::ImageOutput::create(path);
    const bool written =
        out && out->open(path, spec) && out->write_image(type, pixels.data()) && out->close();
    OIIO::geterror();
    if (out) out->geterror();
    return written;
}

// Reads the file back as the command does: refused exactly when it is over the limit
// or holds no color channel, otherwise of the file's size and place, with the alpha
// it has.
void ReadLayout(FuzzedDataProvider& fdp) {
    const std::string path = ScratchPath(fdp.ConsumeBool() ? "exr" : "tif");
    const int64_t limit = fdp.ConsumeIntegralInRange<int64_t>(1, 4 * kMaxSide * kMaxSide);
    const std::optional<lumetra::Depth> depth =
        fdp.ConsumeBool() ? std::optional(PickDepth(fdp)) : std::nullopt;
    OIIO::ImageSpec spec;
    if (!WriteLayout(fdp, path, spec)) return;
    const bool over = int64_t(spec.width) * spec.height > limit;
    try {
        const SourceImage source =
            ReadImage(path, depth, InputLimits{limit, kDefaultMaxMemory, 60});
        if (over) Fault("an image over the pixel limit was read");
        const lumetra::Image& image = source.pixels;
        if (image.width() != spec.width || image.height() != spec.height) Fault("size changed");
        CheckHostRange(image);
        if (!source.had_alpha()) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    float pixel[4];
                    HostPixel(image, x, y, pixel);
                    if (pixel[0] != 1.0f) Fault("an image without alpha is not opaque");
                }
            }
        }
    } catch (const Failure& e) {
        // Channels with no color or alpha among them (Z, mask) are refused by name.
        const bool colorless = std::strstr(e.what(), "hold no R, G, B, Y or A") != nullptr;
        if (!colorless && (!over || !std::strstr(e.what(), "more than the limit"))) {
            std::fprintf(stderr, "%s\n", e.what());
            Fault("a well-formed image was refused");
        }
    }
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) {
        ConvertSamples(fdp);
    } else {
        ReadLayout(fdp);
    }
    return 0;
}
