// Interleaved samples (a file's strips, any buffer of them) to host pixels and back:
// depth scaling, channel order, and the one place where premultiplied samples meet
// the host's straight alpha. No file is touched here.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "lumetra/lumetra.h"

// How samples are held in memory while converting: 8-bit and 16-bit ones as they
// are, everything else (half, float, other integers) as float. A file's types map
// onto these in imagefile/sample_types.h.
enum class SampleType { U8, U16, Float };

// Which interleaved file channel feeds each host channel; alpha -1: fully opaque;
// a colour -1: black (a matte alone), and not written.
struct ChannelMap {
    int red = 0;
    int green = 1;
    int blue = 2;
    int alpha = 3;
};

// Interleaved samples (`channels` per pixel, rows packed) into rows `first` to
// `first + rows` of the host image, or into all of it. Premultiplied samples are
// divided by their alpha where the quotient is finite (alpha above 0 and not so
// tiny that it overflows); elsewhere the color is kept. Returns false when some
// pixel's color is not given back by Premultiply::AsRead: divided by an infinite
// alpha, or kept under a finite one.
//
// Exactness: 8 to 8 bits and float to float are copies; 16-bit files map 65535 to
// 32768 and back with rounding, so 0 and full are exact and other values return
// within one code value; float to integer clamps to 0..full and rounds.
bool FileToHost(const void* samples, SampleType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image, int first, int rows);
bool FileToHost(const void* samples, SampleType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image);

// How color leaves the host's straight alpha for a file.
enum class Premultiply {
    No,
    Yes,     // color times alpha, in float
    AsRead,  // times alpha only where FileToHost divided by it (alpha above 0 and finite)
};

// The pixels of `rect` (layer coordinates, inside the image) into the channels `map`
// names of interleaved samples (`channels` per pixel, the rect's rows packed), or
// the whole image; the other channels are left as they are, and so is a channel
// the map gives -1.
void HostToFile(const lumetra::Image& image, const IntRect& rect, SampleType type, int channels,
                const ChannelMap& map, Premultiply premultiply, void* samples);
void HostToFile(const lumetra::Image& image, SampleType type, int channels, const ChannelMap& map,
                bool premultiply, void* samples);

// One host channel of the image (0 alpha, 1 red, 2 green, 3 blue), one sample a
// pixel, rows packed, as HostToFile writes it without premultiplying.
void HostChannelToFile(const lumetra::Image& image, int channel, SampleType type, void* samples);

size_t SampleBytes(SampleType type);
