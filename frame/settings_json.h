// A frame's settings as JSON members, for what the command prints about a render:
//   "choke": {"value": V} or {"keys": [{"frame": F, "value": V}, ...]},
//   "view": "final" | "matte", "edge": "repeat" | "transparent",
//   "fill_colour": bool, "downsample": {"x": [N, D], "y": [N, D]},
//   "region": [X0, Y0, X1, Y1] | null, "fps": number, "depth": 8 | 16 | 32 | null.
// Values, not the words that gave them: --choke 5 and --choke 5.0 write the same.
#pragma once

#include "common/json.h"
#include "frame/settings.h"

JsonMembers SettingsMembers(const FrameSettings& settings);
