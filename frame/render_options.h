// A frame's settings as the effect takes them: its parameters and the options of
// one render. Every front makes them here, so a frame renders the same wherever
// it is rendered.
#pragma once

#include "frame/settings.h"
#include "lumetra/lumetra.h"

// View, and Choke Matte as a value or keys. Throws UsageError naming --choke when a
// value lies outside the range the loaded effect declares.
void ApplySettings(lumetra::Instance& effect, const FrameSettings& settings);

// The options of the render of frame `frame`.
lumetra::RenderOptions OptionsFor(const FrameSettings& settings, double frame);

// The same frame at the input's size, whole: how far the effect reaches from it.
lumetra::RenderOptions AtInputSize(lumetra::RenderOptions options);

// A whole frame at full size: it comes out at the input's size and place.
bool IsInputSized(const FrameSettings& settings);

// Whether the pixels the render left alone are the input's own: in the final view
// at full size (frame/unchanged.h).
bool KeepsUnchanged(const FrameSettings& settings);

// The one region rule: a region must lie within the frame, `data` its data window
// (in proxy pixels when downsampled, as the region is). A region render is that
// rectangle of the whole frame's render; past the frame's pixels the whole render
// has none, so a region reaching there would hold pixels no render of the frame
// writes. Throws UsageError naming --region and the frame.
void CheckRegion(const FrameSettings& settings, const IntRect& data);
