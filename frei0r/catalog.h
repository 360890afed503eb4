// What frei0r hosts are told about the filter and its two parameters, taken from
// the effect's parameter list when Mattrim.lmx loads, else from its string table.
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
    FREI0R_PARAM_COUNT = 3
};

constexpr const char* kPictureWidthName = "Picture Width";
constexpr const char* kPictureWidthExplanation =
    "the width in pixels of the picture at full size (the project's width); a narrower "
    "frame is a preview and is choked as a proxy of that picture. 0: the frame's own";

Catalog CatalogFromEffect(lumetra::Plugin& plugin, const std::vector<lumetra::ParamInfo>& params);
Catalog CatalogFromStringTable();
