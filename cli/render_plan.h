// mattrim render --plan: what a render of these arguments would do, as JSON on
// standard output, with no frame's pixels read and nothing rendered or written.
// The render farm asks it once for the frames and their paths, and each worker
// asks it again as its own check. One object:
//
//   {"version": {"mattrim": "2.0", "effect": "<the effect's about line>" | null},
//    "settings": {<frame/settings_json.h>, "compression": "<text>" | null,
//                 "effect": "<the plug-in's absolute path>"},
//    "frames": [{"frame": 1, "input": "in.0001.exr", "output": "out/o.0001.exr",
//                "input_path": "/abs/in.0001.exr", "output_path": "/abs/out/o.0001.exr",
//                "width": 1920, "height": 1080}, ...],
//    "ok": true}
//
// or, where a check fails, "ok": false, "error": the line render would print and
// "status": the exit status it would end with (1 a failed run, 2 bad usage).
//
// The checks are render's before its first frame (cli/render_checks.h), then each
// frame's header as its read checks it before any pixel: present, of a format the
// command reads, within the limits, with channels to work on, holding the region.
// A frame's pixels can still fail it. "input" and "output" are the names the
// patterns give; the paths are where render opens and writes them: the input with
// every link followed, the output's folder resolved by the system (LINK/.. is where
// LINK leads) and its name as given. "width" and "height" are the data window's,
// given for each frame whose header was read. Names are bytes: common/json.h says
// how those that are not UTF-8 are written. The exit status is 0 once the plan is
// printed, whatever it says; bad usage the plan cannot start from (an option's
// value) ends the command with status 2 and its line, as for render.
#pragma once

#include "cli/args.h"

// The --plan option's help: the object's shape, in short.
extern const char* const kPlanHelp;

int PrintPlan(const RenderArgs& args);
