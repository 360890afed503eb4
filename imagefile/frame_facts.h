// What a frame's header says before any pixel is read (frame/frame_cost.h), and
// the checks every read makes of it first.
#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>

#include "frame/frame_cost.h"
#include "imagefile/input_checks.h"
#include "lumetra/lumetra.h"

// The facts of an image of `layout` from a reader of OpenImageIO's name `format`,
// read at `depth` (or without one at the file's, as ReadImage reads it).
FrameFacts FactsOf(const OIIO::ImageSpec& layout, const std::string& format,
                   std::optional<lumetra::Depth> depth);

// The facts of the first image the effect works on (PicturesOf). Throws Failure naming the file
// when it cannot be opened, its headers are over `limits` (OpenInput), or no image of it holds
// colour or alpha.
FrameFacts ReadFacts(const std::string& path, std::optional<lumetra::Depth> depth,
                     const InputLimits& limits);

// Throws Failure naming the file for deep or volume data, a size the command does
// not take (imagefile/input_checks.h), or a frame that would hold more than the
// limit when rendered as `use` says; else returns its facts.
FrameFacts CheckLayout(const OIIO::ImageSpec& layout, const std::string& format,
                       const std::string& path, std::optional<lumetra::Depth> depth,
                       const InputLimits& limits, const FrameUse& use);

// What a frame of the file `in` (at `path`) holds from its read to its write: every
// image it renders (PicturesOf) summed, in counting them into `images`. `in` is left
// at the first of them.
FrameBytes RenderedCost(OIIO::ImageInput& in, const std::string& path,
                        std::optional<lumetra::Depth> depth, const FrameUse& use,
                        int* images = nullptr);

// RenderedCost of the file at `path`. Throws Failure naming the file when it cannot
// be opened or its headers are over `limits` (OpenInput).
FrameBytes FileCost(const std::string& path, std::optional<lumetra::Depth> depth,
                    const InputLimits& limits, const FrameUse& use);

// Throws Failure naming the file of `in` when the images it renders together hold
// more than the limit.
void CheckRenderedCost(OIIO::ImageInput& in, const std::string& path,
                       std::optional<lumetra::Depth> depth, const InputLimits& limits,
                       const FrameUse& use);

// Every check ReadImage makes before it reads a pixel: the file opened by its
// reader, CheckLayout of each of its images, CheckRenderedCost, channels the effect
// can work on.
// Returns the facts of its first image; throws Failure naming the file.
FrameFacts CheckedFacts(const std::string& path, std::optional<lumetra::Depth> depth,
                        const InputLimits& limits, const FrameUse& use);
