// Parameter services. add_param copies the definition, since the effect builds
// both of its parameters in one record on its stack.
#include "services/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>

#include "frames/frame_call.h"
#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "services/call_context.h"
#include "services/keyframes.h"
#include "services/strings.h"

namespace lumetra {

namespace {

// The way back from ToFixed: the effect's records hold 16.16 values, the host's hold real units.
double Real(Fixed f) { return f * kFixedToReal; }

// An empty text names no choices; "a|" names a and an empty one.
std::vector<std::string> SplitChoices(const std::string& text) {
    if (text.empty()) return {};
    const std::vector<std::string_view> pieces = Split(text, '|');
    // The pieces are views into `text`; copying them to strings lets the result outlive it.
    return {pieces.begin(), pieces.end()};
}

// The popup's choices text, read only where the host may read it.
bool ChoicesText(const Plugin::State& plugin, const char* choices, std::string& out) {
    if (!choices) return false;
    // Tried before the segment lookup, because a text the host served need not lie in the
    // plug-in's own segments.
    if (IsServedText(plugin, choices)) {
        out = choices;
        return true;
    }
    auto length = ReadableTextLength(plugin.readable, choices);
    if (!length) return false;
    // Copied, so the parameter does not depend on the plug-in keeping its text in place.
    out.assign(choices, *length);
    return true;
}

// Checks a definition and fills the host's record of it; empty on success.
std::string Declare(const Plugin::State& plugin, const ParamDef& def, int number, HostParam& p) {
    // The search stops at the array's end, since a name that fills all 32 bytes has no NUL to
    // find.
    const void* nul = std::memchr(def.name, 0, sizeof def.name);
    if (!nul) return "name is not terminated within its 32 bytes";
    // The whole definition is copied first; the lines below then replace or terminate the parts of
    // the copy that cannot be kept as they came.
    p.def = def;
    p.info.index = number;
    p.info.type = def.param_type;
    p.info.name.assign(def.name, static_cast<const char*>(nul) - def.name);
    if (def.param_type == PARAM_TYPE_POPUP) {
        const PopupDef& popup = def.u.popup;
        if (!ChoicesText(plugin, popup.choices, p.choices)) {
            return "popup choices are not a text the host can read";
        }
        p.info.choices = SplitChoices(p.choices);
        // The test for less than 1 comes first, so a negative count is not converted to a huge
        // size_t. "Low|High" with a count of 3 is refused, because it names two choices.
        if (popup.num_choices < 1 || size_t(popup.num_choices) != p.info.choices.size()) {
            return "popup declares " + std::to_string(popup.num_choices) + " choices but names " +
                   std::to_string(p.info.choices.size());
        }
        // Choices count from 1: with three of them, 1 to 3 are accepted and 0 is not.
        if (popup.default_value < 1 || popup.default_value > popup.num_choices || popup.value < 1 ||
            popup.value > popup.num_choices) {
            return "popup value or default names no choice";
        }
        // The copied pointer still leads to the effect's text, so it is dropped; ParamDefAt puts
        // in a pointer to the host's own copy.
        p.def.u.popup.choices = nullptr;
        p.info.popup_default = popup.default_value;
        // A single key makes a constant: ValueAt returns its value before, at and after frame 0.
        p.keys = {{0, double(popup.value)}};
        return {};
    }
    if (def.param_type == PARAM_TYPE_FIXED_SLIDER) {
        const FixedSliderDef& s = def.u.slider;
        if (s.valid_min > s.valid_max || s.slider_min > s.slider_max)
            return "slider range inverted";
        // Compared in Fixed, as the effect gave them, so no conversion can shift a value across a
        // limit. The range was found not to be inverted just above.
        if (s.default_value < s.valid_min || s.default_value > s.valid_max ||
            s.value < s.valid_min || s.value > s.valid_max) {
            return "slider value or default outside its valid range";
        }
        // The effect may have filled these arrays to the last byte. Terminating the copy costs at
        // most one character and lets later readers treat both as C strings.
        p.def.u.slider.value_str[sizeof s.value_str - 1] = '\0';
        p.def.u.slider.value_desc[sizeof s.value_desc - 1] = '\0';
        p.info.valid_min = Real(s.valid_min);
        p.info.valid_max = Real(s.valid_max);
        p.info.slider_min = Real(s.slider_min);
        p.info.slider_max = Real(s.slider_max);
        p.info.slider_default = Real(s.default_value);
        p.info.precision = s.precision;
        p.keys = {{0, Real(s.value)}};
        return {};
    }
    return "parameter type " + std::to_string(def.param_type) + " is not served";
}

}  // namespace

// Looks for the number stored in the record, not the position in the vector, so it works on a list
// in any order.
const ParamInfo& DeclaredParam(const std::vector<ParamInfo>& params, int index) {
    for (const ParamInfo& p : params) {
        if (p.index == index) return p;
    }
    throw Error("the effect declared no parameter " + std::to_string(index));
}

// Accepts declarations only for the current instance during parameter setup. The parameter is
// appended as the last step, so a refused call leaves the list, and the number the next one will
// get, unchanged.
int32_t HostAddParam(EffectRef effect_ref, int32_t index, const ParamDef* def) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (!SameEffect(ctx, effect_ref) || !ctx.instance || ctx.command != CMD_PARAMS_SETUP) {
            return Refuse(ctx, kHostErrBadArgument, "add_param: outside parameter setup");
        }
        if (int32_t code = Injected(ctx, HostCall::AddParam)) return code;
        auto& params = ctx.instance->params;
        // Numbers start at 1 in order of declaration, so number n sits at params[n - 1];
        // HostCheckoutParam relies on that.
        int number = int(params.size()) + 1;
        // An index of -1 means "append"; another index must be the next number. With two
        // parameters declared, -1 and 3 are accepted, 2 and 4 are refused.
        if (!def || (index != -1 && index != number)) {
            return Refuse(ctx, kHostErrBadArgument, "add_param: index " + std::to_string(index));
        }
        HostParam p{};
        std::string why = Declare(*ctx.plugin, *def, number, p);
        if (!why.empty()) {
            ReportFault(*ctx.plugin, "add_param: " + why);
            return Refuse(ctx, kHostErrBadArgument, "add_param: " + why);
        }
        params.push_back(std::move(p));
        return 0;
    });
}

// For a popup the result borrows its choices pointer from `param`, so it is valid only while that
// HostParam lives and its text stays unchanged.
ParamDef ParamDefAt(const HostParam& param, double frame) {
    ParamDef def = param.def;
    if (def.param_type == PARAM_TYPE_POPUP) {
        // Held, because a value between two choices would name an unrelated one: between keys of 1
        // and 3 the popup stays at 1 and does not pass through 2.
        def.u.popup.value = int32_t(ValueAt(param.keys, Interpolation::Hold, frame));
        def.u.popup.choices = param.choices.c_str();
    } else {
        // Rounded once, after interpolating: keys of 10 at frame 0 and 20 at frame 10 give 12.5 at
        // frame 2.5, which is 819200 in Fixed.
        def.u.slider.value = ToFixed(ValueAt(param.keys, Interpolation::Linear, frame));
    }
    return def;
}

void CheckValue(const HostParam& param, double value) {
    const ParamInfo& info = param.info;
    std::ostringstream why;
    if (info.type == PARAM_TYPE_POPUP) {
        // A choice must be a whole number, so 2.5 is refused. NaN fails the comparison with its
        // own floor and is refused too.
        if (value == std::floor(value) && value >= 1 && value <= double(info.choices.size()))
            return;
        why << info.name << ": " << value << " names no choice (1 to " << info.choices.size()
            << ")";
    } else {
        // Written as the accepting case, so NaN, for which both comparisons are false, falls
        // through to the error.
        if (value >= info.valid_min && value <= info.valid_max) return;
        why << info.name << ": " << value << " is outside the valid range " << info.valid_min
            << " to " << info.valid_max;
    }
    throw Error(why.str());
}

// Fills the caller's record with either the input layer or a declared parameter's value at the
// asked time, and notes the record's address so that HostCheckinParam can match it. Refused calls
// are not noted.
int32_t HostCheckoutParam(EffectRef effect_ref, int32_t index, int32_t time, int32_t,
                          uint32_t time_scale, ParamDef* out) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (!SameEffect(ctx, effect_ref) || !ctx.instance) {
            return Refuse(ctx, kHostErrBadArgument, "checkout_param: not this effect's reference");
        }
        if (int32_t code = Injected(ctx, HostCall::CheckoutParam)) return code;
        // A time scale of zero would make the division below meaningless.
        if (!out || time_scale == 0) {
            return Refuse(ctx, kHostErrBadArgument, "checkout_param: no record or no time scale");
        }
        const auto& params = ctx.instance->params;
        // Needs a frame that has a layer; the pre-render run by Instance::reach has none.
        if (index == PARAM_INPUT && ctx.frame && ctx.frame->layer) {
            FrameCall& frame = *ctx.frame;
            ParamDef layer{};
            layer.param_type = PARAM_TYPE_LAYER;
            layer.u.layer.world = ViewOf(*frame.layer, frame.layer_rect);
            // Registers the world with the frame, as RenderWhole does for the worlds it passes.
            AddWorld(frame.worlds, layer.u.layer.world, false);
            *out = layer;
        } else if (index >= 1 && size_t(index) <= params.size()) {
            // Time over scale is seconds, times the rate is frames: 12000 / 25000 is 0.48 s, which
            // at 25 frames per second is frame 12. Fractions are kept for the interpolation.
            double frame_number = double(time) / double(time_scale) * ctx.fps;
            *out = ParamDefAt(params[size_t(index) - 1], frame_number);
        } else {
            return Refuse(ctx, kHostErrNotFound,
                          "checkout_param: no parameter " + std::to_string(index));
        }
        // Appended even when the same record is already listed, so two checkouts into one record
        // need two check-ins.
        ctx.checkouts.emplace_back(out, index);
        ++Counts(ctx).params_checked_out;
        return 0;
    });
}

int32_t HostCheckinParam(EffectRef effect_ref, ParamDef* param) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (!SameEffect(ctx, effect_ref) || !ctx.instance) {
            return Refuse(ctx, kHostErrBadArgument, "checkin_param: not this effect's reference");
        }
        // The latest checkout into this record: a plug-in may reuse one record.
        auto& outs = ctx.checkouts;
        auto it = std::find_if(outs.rbegin(), outs.rend(),
                               [param](const auto& c) { return c.first == param; });
        if (it == outs.rend()) {
            return Refuse(ctx, kHostErrNotFound, "checkin_param: record was not checked out");
        }
        // erase wants a forward iterator, and base() of a reverse one points one past its element.
        // For a match at position 1, it.base() is position 2 and std::next(it).base() is position
        // 1.
        outs.erase(std::next(it).base());
        ++Counts(ctx).params_checked_in;
        // Comes last, so the check-in is removed and counted even when the plug-in is told that it
        // failed.
        return Injected(ctx, HostCall::CheckinParam);
    });
}

}  // namespace lumetra
