// The frames bench/sequence/run times: soft-edged shapes with alpha, a different
// set on every frame, as 8-bit PNG (straight alpha) or half-float OpenEXR (zip,
// premultiplied), written as DIR/f.0001.EXT onwards (from DIR/f.FIRST.EXT when
// FIRST is given), several frames at a time. Frame 0 is the one `mattrim bench` times.
//
// Usage: make-frames png|exr WIDTHxHEIGHT COUNT DIR [FIRST]
#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/synthetic_frame.h"
#include "frame/pixel_convert.h"

namespace {

// Generates numbered test images in parallel. Once the arguments pass, one of two formats is
// chosen and each worker thread claims frame numbers from a shared atomic counter, then
// synthesizes, converts and encodes each frame by itself. A failure sets a shared flag that keeps
// new frames from starting, while those under way finish. The exit code is 1 after a failed write
// and 2 for bad usage.
struct Format {
    std::string extension;
    lumetra::Depth depth;
    OIIO::TypeDesc stored;
    SampleType samples;
    bool premultiplied;
    const char* compression;
};

const Format kPng{"png", lumetra::Depth::Eight, OIIO::TypeDesc::UINT8, SampleType::U8, false, ""};
// The samples are handed over as 32-bit float; OpenImageIO narrows them to half on writing.
const Format kExr{"exr", lumetra::Depth::Float, OIIO::TypeDesc::HALF, SampleType::Float, true,
                  "zip"};

bool WriteFrame(const Format& format, int width, int height, int number, const std::string& dir) {
    // The seed depends only on the number, so a frame is the same whichever thread writes it and
    // whatever FIRST is.
    const lumetra::Image frame =
        SyntheticFrame(width, height, format.depth, kSyntheticSeed + number);
    std::vector<uint8_t> samples(size_t(width) * height * 4 * SampleBytes(format.samples));
    HostToFile(frame, format.samples, 4, ChannelMap{}, format.premultiplied, samples.data());

    OIIO::ImageSpec spec(width, height, 4, format.stored);
    // Without this attribute OpenImageIO takes the color as premultiplied and would divide it by
    // alpha for PNG.
    if (!format.premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (*format.compression) spec.attribute("compression", format.compression);
    char name[32];
    std::snprintf(name, sizeof name, "/f.%04d.", number);
    const std::string path = dir + name + format.extension;
    auto out = OIIO::ImageOutput::create(path);
    const OIIO::TypeDesc type =
        format.samples == SampleType::U8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
    // Closing counts as part of the write, since an encoder may report a failure only there.
    if (!out || !out->open(path, spec) || !out->write_image(type, samples.data()) ||
        !out->close()) {
        std::fprintf(stderr, "make-frames: %s: %s\n", path.c_str(),
                     out ? out->geterror().c_str() : OIIO::geterror().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    const bool given = argc == 5 || argc == 6;
    const int count = given ? std::atoi(argv[3]) : 0;
    const int first = argc == 6 ? std::atoi(argv[5]) : 1;
    // given comes first, so argv[1] and argv[2] are read only when they exist. A COUNT that is not
    // a number becomes 0 in atoi and fails count < 1.
    if (!given || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
        count < 1 || first < 0 ||
        (std::string(argv[1]) != "png" && std::string(argv[1]) != "exr")) {
        std::fprintf(stderr, "usage: make-frames png|exr WIDTHxHEIGHT COUNT DIR [FIRST]\n");
        return 2;
    }
    const Format& format = std::string(argv[1]) == "png" ? kPng : kExr;
    const std::string dir = argv[4];

    std::atomic<int> next{first};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            // With first 1 and count 3 the workers write 1, 2 and 3; each one stops when it draws
            // 4 or more.
            for (int n; (n = next++) < first + count && !failed;) {
                if (!WriteFrame(format, width, height, n, dir)) failed = true;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return failed ? 1 : 0;
}
