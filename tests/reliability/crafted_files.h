// Files whose headers lie about their size or that end before their data, made by
// the tests: small images OpenImageIO writes with a few bytes changed or cut off,
// or a few bytes by hand where that is shorter.
#pragma once

#include <filesystem>

namespace crafted {

// A GIF of 40000 x 40000 whose only frame is one row at y = 20000: the reader's int
// arithmetic wraps both for its canvas and for the row's place in it.
void GifRowFarDown(const std::filesystem::path& path);
// 35 bytes: a GIF screen of 20000 x 20000 and a frame of one pixel.
void GifClaimingAHugeScreen(const std::filesystem::path& path);
// A progressive JPEG of 64 x 64 whose frame header says 30000 x 30000.
void ProgressiveJpegClaimingAHugeFrame(const std::filesystem::path& path);
// An RLE bitmap of 46000 x 46000 that ends at once: about 1 KB.
void RleBmpClaimingAHugeFrame(const std::filesystem::path& path);
// An RLE bitmap of 8 x 50 that claims 32 bits a pixel.
void RleBmpOf32BitPixels(const std::filesystem::path& path);
// An OpenEXR header whose comments claim 2 GiB, in a file of a few hundred bytes.
void ExrAttributeClaimingGigabytes(const std::filesystem::path& path);

// A 256 x 256 JPEG of noise, the second half of its bytes cut off.
void JpegCutInHalf(const std::filesystem::path& path);
// The same, progressive: libjpeg reads every scan while it opens.
void ProgressiveJpegCutInHalf(const std::filesystem::path& path);
// A 64 x 64 RGBA TIFF, written directory first, cut at 30 %.
void TiffCutAt30Percent(const std::filesystem::path& path);
// A GIF of three 64 x 64 frames of noise, cut at 80 %: in its last frame.
void GifCutInItsLastFrame(const std::filesystem::path& path);
// A 64 x 64 RGBA DPX of 16 bits, cut in half.
void DpxCutInHalf(const std::filesystem::path& path);
// A whole JPEG with two stray bytes before its end marker: libjpeg warns of them and
// decodes every pixel.
void JpegWithStrayBytes(const std::filesystem::path& path);

}  // namespace crafted
