// What OUT's format can hold, asked of its writer.
#pragma once

#include <string>

// What OUT's format can hold, from its name.
struct OutputFormat {
    std::string name;
    bool alpha = true;            // false: written without alpha
    bool any_channels = false;    // channels beyond R, G, B, A, under their names
    bool several_images = false;  // further images (parts, pages)
    bool channel_types = false;   // a sample type for each channel
    bool origin = false;          // stores the data window's position
    bool negative_origin = false;
};

// Throws UsageError naming `path` when no format goes with its extension, its files
// are not written, or the format's output is not a file.
OutputFormat OutputFormatOf(const std::string& path);

// Throws UsageError naming `path` when the format cannot hold the Final view's matte.
void CheckFinalView(const OutputFormat& format, const std::string& path);
