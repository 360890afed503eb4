// Python arguments in the module's own terms, each refused with one line: TypeError
// for a value of the wrong kind, ValueError for one the frame cannot take. The
// settings go through the command's own parsers in their text forms, so a value is
// taken here exactly when `mattrim render` takes it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "frame/settings.h"
#include "python/array_pixels.h"

namespace py = pybind11;

// The image as an array of (height, width) or (height, width, channels) of uint8,
// uint16, float16 or float32, 1 to 4 channels.
py::array ArrayOf(const py::object& image);
ArrayPixels PixelsOf(const py::array& array);

// A number, or keyframes: a mapping of frame numbers to values.
ChokeSetting ChokeOf(const py::object& choke);

struct SettingsArgs {
    py::object choke, view, edge, fill_colour, region, downsample;
};
FrameSettings SettingsOf(const SettingsArgs& args);

double FrameOf(const py::object& frame);
int ThreadsOf(const py::object& threads);
bool FlagOf(const char* name, const py::object& flag);

// A message of the command's parsers in Python's words: "--view 'x': ..." as
// "view 'x': ...".
std::string WithoutDashes(const std::string& message);
