// What frei0r hosts are told about the filter and the effect's two parameters, taken
// from the effect's parameter list when Mattrim.lmx loads, else from its string table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frei0r/choke_mapping.h"
#include "lumetra/lumetra.h"

struct Catalog {
    std::string name;
    std::string explanation;
    std::string choke_name;  // frei0r parameter 0, a double
    std::string choke_explanation;
    std::string view_name;  // frei0r parameter 1, a bool
    std::string view_explanation;
    ChokeScale choke_scale;
    double choke_default;  // real units
    int32_t view_default;  // popup choice, counted from 1
};

enum Frei0rParam : int {
    FREI0R_CHOKE = 0,
    FREI0R_VIEW = 1,
    FREI0R_PICTURE_WIDTH = 2,  // the bridge's own: a double, in pixels
    FREI0R_FILL_COLOUR = 3,    // the bridge's own: a bool, the host's fill_colour
    FREI0R_PARAM_COUNT = 4
};

constexpr const char* kPictureWidthName = "Picture Width";
constexpr const char* kPictureWidthExplanation =
    "the width in pixels of the picture at full size (the project's width); a narrower "
    "frame is a preview and is choked as a proxy of that picture. 0: the frame's own";

// Off by default, so projects saved before it render as they did.
constexpr const char* kFillColourName = "Fill Colour";
constexpr const char* kFillColourExplanation =
    "on: color under alpha 0 is filled from the nearest visible pixels before the render, "
    "so a spread shows the object's color at its new edge rather than the black most clips "
    "hold there; off: the color as the clip holds it";

Catalog CatalogFromEffect(lumetra::Plugin& plugin, const std::vector<lumetra::ParamInfo>& params);
Catalog CatalogFromStringTable();
