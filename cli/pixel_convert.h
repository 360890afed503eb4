// File samples to host pixels and back: depth scaling, channel order, and the one
// place where premultiplied files meet the host's straight alpha.
#pragma once

#include "lumetra/lumetra.h"

// How a file's samples are held in memory while converting: 8-bit and 16-bit files
// as they are, everything else (half, float, other integers) as float.
enum class FileType { U8, U16, Float };

// Which interleaved file channel feeds each host channel; alpha -1: fully opaque.
struct ChannelMap {
    int red = 0;
    int green = 1;
    int blue = 2;
    int alpha = 3;
};

// Interleaved samples (`channels` per pixel, rows packed) into the host image, which
// has the size to fill. Premultiplied samples are divided by their alpha where it is
// above 0; elsewhere the color is kept.
//
// Exactness: 8 to 8 bits and float to float are copies; 16-bit files map 65535 to
// 32768 and back with rounding, so 0 and full are exact and other values return
// within one code value; float to integer clamps to 0..full and rounds.
//
// With `rows`, the samples are only those rows of the image, from `first_row` on.
void FileToHost(const void* samples, FileType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image, int first_row = 0, int rows = -1);

// The host image into interleaved R, G, B (and A when channels is 4) samples.
// With `premultiply` the color is multiplied by alpha, in float. With `rows`, only
// those rows, from `first_row` on.
void HostToFile(const lumetra::Image& image, FileType type, int channels, bool premultiply,
                void* samples, int first_row = 0, int rows = -1);

size_t SampleBytes(FileType type);
