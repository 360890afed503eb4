// Previews: MLT hands a filter frames smaller than the picture when its consumer is
// smaller than the profile (the editors' preview resolutions). Rendered as they are,
// the same Choke Matte would reach twice as far across the picture at half size; a
// preview is rendered as the host renders a proxy of the whole picture instead.
#pragma once

#include "lumetra/lumetra.h"

// The picture width a frei0r value gives: whole pixels, 0 for none or a bad value.
int PictureWidthFromFrei0r(double value);

// A frame narrower than the picture, by no more than a factor of 16, is a preview,
// while the picture is no larger than 64 megapixels.
bool IsPreview(const lumetra::Image& frame, int picture_width);

// Enlarges the frame to the picture's size, each pixel repeated (so an integer
// factor comes back exactly from the host's area filter), and sets the options'
// downsample factors to bring it back to the frame's size.
void EnlargeToPicture(const lumetra::Image& frame, int picture_width, lumetra::Image& picture,
                      lumetra::RenderOptions& options);
