// The preview page: one HTML file with its script and style, embedded at build time.
#pragma once

#include <cstddef>

extern const unsigned char kPreviewPage[];
extern const size_t kPreviewPage_size;
