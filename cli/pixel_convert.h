// File samples to host pixels and back: depth scaling, channel order, and the one
// place where premultiplied files meet the host's straight alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "lumetra/lumetra.h"

// How a file's samples are held in memory while converting: 8-bit and 16-bit files
// as they are, everything else (half, float, other integers) as float.
enum class SampleType { U8, U16, Float };

// Which interleaved file channel feeds each host channel; alpha -1: fully opaque.
struct ChannelMap {
    int red = 0;
    int green = 1;
    int blue = 2;
    int alpha = 3;
};

// Interleaved samples (`channels` per pixel, rows packed) into the host image, which
// has the size to fill. Premultiplied samples are divided by their alpha where the
// quotient is finite (alpha above 0 and not so tiny that it overflows); elsewhere
// the color is kept.
//
// Exactness: 8 to 8 bits and float to float are copies; 16-bit files map 65535 to
// 32768 and back with rounding, so 0 and full are exact and other values return
// within one code value; float to integer clamps to 0..full and rounds.
void FileToHost(const void* samples, SampleType type, int channels, const ChannelMap& map,
                bool premultiplied, lumetra::Image& image);

// The host image into the channels `map` names of interleaved samples (`channels`
// per pixel); the other channels are left as they are, and so is alpha when
// map.alpha is -1. With `premultiply` the color is multiplied by alpha, in float.
void HostToFile(const lumetra::Image& image, SampleType type, int channels, const ChannelMap& map,
                bool premultiply, void* samples);

// For each pixel of `rect` (layer coordinates, inside both images, which have
// the same depth), 1 where their alpha is the same value; rows packed.
std::vector<uint8_t> SameAlpha(const lumetra::Image& a, const lumetra::Image& b,
                               const IntRect& rect);

size_t SampleBytes(SampleType type);
