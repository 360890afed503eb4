// What OUT's format can hold, asked of its writer.
#include "imagefile/output_format.h"

#include <OpenImageIO/imageio.h>

#include <memory>

#include "common/errors.h"
#include "common/library_output.h"
#include "imagefile/format_table.h"
#include "output/image_output.h"

// Creates the writer OpenImageIO picks for OUT's name and records what it supports. A name with no
// writer, or a format whose traits give a reason not to write it, ends in UsageError before an
// answer is returned. The Final view's check works on that answer alone, so it comes after.
OutputFormat OutputFormatOf(const std::string& path) {
    std::unique_ptr<OIIO::ImageOutput> out;
    CaughtLibraryOutput([&] { out = OIIO::ImageOutput::create(path); });
    if (!out) {
        OIIO::geterror();  // clear it; the message below says what went wrong
        throw UsageError("-o '" + path + "': no image format goes with this file name");
    }
    CheckFileFormat(path, *out);
    OutputFormat format;
    format.name = out->format_name();
    if (const auto why = TraitsOf(format.name).unwritable; !why.empty()) {
        throw UsageError("-o '" + path + "': " + std::string(why));
    }
    format.alpha = out->supports("alpha");
    format.any_channels = out->supports("nchannels");
    format.several_images = out->supports("multiimage");
    format.channel_types = out->supports("channelformats");
    format.origin = out->supports("origin");
    format.negative_origin = out->supports("negativeorigin");
    return format;
}

// The view is not passed in, so the caller has to know it is writing the Final one. An empty
// reason lets the format through.
void CheckFinalView(const OutputFormat& format, const std::string& path) {
    if (const auto why = TraitsOf(format.name).final_view_refused; !why.empty()) {
        throw UsageError("-o '" + path + "': " + std::string(why) + " (--view matte is written)");
    }
}
