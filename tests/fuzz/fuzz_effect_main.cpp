// Fuzz target: EffectMainExtra through a whole effect life (setup, parameters, about,
// up to three renders or stray selectors, setdown), driven by the fuzzing host with
// arbitrary parameter words, worlds, downsample factors, rectangles and one failing
// host call. Each command must return exactly the code its failure calls for and
// leave nothing held.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>

#include "effect/identity.h"
#include "host/codes.h"
#include "host/entry.h"
#include "host/pixel_format.h"
#include "tests/fuzz/effect_host.h"

namespace {

// Small sides keep a world cheap to fill from the input; zero is in range too, so empty worlds get
// rendered as well.
constexpr int kMaxWorldSide = 64;
// Rectangle edges stay within 1,048,576 of zero, which leaves roughly 2.1 billion of headroom
// before the casts to int32_t in Widened would change a value.
constexpr int32_t kRectReach = 1 << 20;
constexpr int kMaxRenders = 3;
// The failing index is drawn once for a whole effect life. An index past the last call that can
// fail simply means that no fault fires.
constexpr int64_t kMaxFailAt = 64;

// The lambda does nothing; only WithPixelType's answer, whether it has a pixel type for the tag,
// is wanted.
bool KnownTag(uint32_t tag) {
    return WithPixelType(tag, []<typename Pixel>() {});
}

// An unknown tag leaves the Pixel8 size in place, so a world with a tag to be refused still gets a
// real buffer and a matching row size.
size_t PixelBytes(uint32_t tag) {
    size_t bytes = sizeof(Pixel8);
    WithPixelType(tag, [&]<typename Pixel>() { bytes = sizeof(Pixel); });
    return bytes;
}

// Mostly the three depths; now and then a tag the effect must refuse.
uint32_t PickTag(FuzzedDataProvider& fdp) {
    const uint8_t pick = fdp.ConsumeIntegral<uint8_t>();
    // 16 of the 256 values of `pick` lead here. The rest choose by remainder: 200 % 3 is 2, which
    // gives the float tag.
    if (pick >= 240) return fdp.ConsumeIntegral<uint32_t>();
    constexpr uint32_t kTags[] = {PIXEL_FORMAT_8, PIXEL_FORMAT_16, PIXEL_FORMAT_FLOAT};
    return kTags[pick % 3];
}

// Any pixel bytes at all (16-bit alpha above full, float NaN), an extent inside.
void MakeWorld(FuzzedDataProvider& fdp, uint32_t tag, FuzzWorld& w) {
    const int width = fdp.ConsumeIntegralInRange(0, kMaxWorldSide);
    const int height = fdp.ConsumeIntegralInRange(0, kMaxWorldSide);
    // Rows are packed without padding, so a read or write past the last row leaves the buffer at
    // once.
    const size_t row_bytes = size_t(width) * PixelBytes(tag);
    w.pixels = fdp.ConsumeBytes<uint8_t>(row_bytes * height);
    // ConsumeBytes returns fewer bytes once the input runs short; resizing fills the rest with
    // zeros. It may also move the buffer, so data() has to be taken afterwards.
    w.pixels.resize(row_bytes * height);
    w.world = {};
    w.world.data = w.pixels.data();
    w.world.row_bytes = int64_t(row_bytes);
    w.world.pixel_format = tag;
    w.world.width = width;
    w.world.height = height;
    IntRect& e = w.world.extent_hint;
    // Each far edge is drawn from the near one up, so the extent may be empty but is not inverted:
    // with width 10 and left 4, right falls in 4..10.
    e.left = fdp.ConsumeIntegralInRange(0, width);
    e.right = fdp.ConsumeIntegralInRange(e.left, width);
    e.top = fdp.ConsumeIntegralInRange(0, height);
    e.bottom = fdp.ConsumeIntegralInRange(e.top, height);
}

// A factor in (0, 1], or a zero denominator under any numerator.
RationalScale PickScale(FuzzedDataProvider& fdp) {
    if (fdp.ConsumeIntegral<uint8_t>() < 16) return {fdp.ConsumeIntegral<int32_t>(), 0};
    const uint32_t den = fdp.ConsumeIntegralInRange<uint32_t>(1, UINT32_MAX);
    // The numerator is signed, so its ceiling is the smaller of the denominator and INT32_MAX. A
    // denominator of 3 allows 1..3; one of 4,000,000,000 allows up to 2,147,483,647, a factor of
    // about 0.54.
    const int32_t most = int32_t(den < uint32_t(INT32_MAX) ? den : uint32_t(INT32_MAX));
    return {fdp.ConsumeIntegralInRange<int32_t>(1, most), den};
}

// The four edges are drawn independently, so left may lie beyond right and top beyond bottom.
// Empty and inverted rectangles are intended inputs.
IntRect PickRect(FuzzedDataProvider& fdp) {
    IntRect r;
    r.left = fdp.ConsumeIntegralInRange(-kRectReach, kRectReach);
    r.top = fdp.ConsumeIntegralInRange(-kRectReach, kRectReach);
    r.right = fdp.ConsumeIntegralInRange(-kRectReach, kRectReach);
    r.bottom = fdp.ConsumeIntegralInRange(-kRectReach, kRectReach);
    return r;
}

// Drawn before setup and again before each render or stray selector; the other commands see
// whatever the last draw left in the host.
void PickCommandInputs(FuzzedDataProvider& fdp, FuzzHost& host) {
    host.in.current_time = fdp.ConsumeIntegral<int32_t>();
    host.in.time_step = fdp.ConsumeIntegral<int32_t>();
    host.in.time_scale = fdp.ConsumeIntegral<uint32_t>();
    host.in.downsample_x = PickScale(fdp);
    host.in.downsample_y = PickScale(fdp);
    host.view_word = fdp.ConsumeIntegral<int32_t>();
    host.choke_word = fdp.ConsumeIntegral<Fixed>();
}

// Runs one command and checks its code against the fault that fired in it, if any.
// `otherwise` is the code due when nothing fired or the fault is ignored by design.
int32_t Run(FuzzHost& host, int32_t cmd, HostOutData* out, ParamDef** params, EffectWorld* output,
            void* extra, int32_t otherwise = ERR_NONE) {
    // The ledger keeps `fired` set after the fault, so only a change during this command counts.
    // If an AddParam call fails in parameter setup, a following About must still return ERR_NONE.
    const bool fired_before = host.ledger.fired != FuzzedCall::None;
    const int32_t code = EffectMainExtra(cmd, &host.in, out, params, output, extra);
    int32_t expected = otherwise;
    if (!fired_before && host.ledger.fired != FuzzedCall::None) {
        const int32_t due = ExpectedCode(host.ledger.fired, host.ledger.fired_kind, host.plan.code);
        // A fault that calls for a code outranks `otherwise`, while an ignored one leaves it
        // standing: a render with an unknown tag must still return ERR_HOST_CALLBACK after an
        // ignored fault.
        if (due != ERR_NONE) expected = due;
    }
    if (code != expected) HostFault("command returned another code than its failure calls for");
    if (code == ERR_HOST_CALLBACK && !(out->out_flags & OUT_FLAG_DISPLAY_ERROR_MESSAGE)) {
        HostFault("516 without a message");
    }
    // Checked before the callers compare the message with string functions, which rely on finding
    // a terminator within the buffer.
    if (out != nullptr && std::memchr(out->return_msg, 0, kReturnMsgSize) == nullptr) {
        HostFault("return_msg left unterminated");
    }
    // Reached after success and failure alike, so an early return in the effect must release as
    // much as a full run does.
    CheckNothingHeld(host);
    return code;
}

// Returns false when setup failed. The caller then ends the life without a setdown, so everything
// setup took must already be given back by then.
bool GlobalSetup(FuzzHost& host) {
    // The words the host had set are kept for the comparison below: setup must add its bits to
    // them and clear none.
    const uint32_t flags = host.out.out_flags;
    const uint32_t flags2 = host.out.out_flags2;
    const int32_t code = Run(host, CMD_GLOBAL_SETUP, &host.out, nullptr, nullptr, nullptr);
    const Ledger& ledger = host.ledger;
    if (code != ERR_NONE) {
        if (host.in.global_data || host.out.global_data || !ledger.handles.empty() ||
            ledger.table_loaded) {
            HostFault("failed setup left a handle or a loaded table behind");
        }
        // A load that reports failure may still have left a table behind, and the effect owes a
        // release for that one too.
        if (ledger.table_left_by_failed_load && !ledger.failed_load_released) {
            HostFault("failed setup did not release what the load left");
        }
        if (!(host.out.out_flags & OUT_FLAG_DISPLAY_ERROR_MESSAGE) ||
            std::strcmp(host.out.return_msg, kSetupErrorMessage) != 0) {
            HostFault("failed setup without its message");
        }
        return false;
    }
    // Both records must name the same handle, and it must be the only one alive; a second handle
    // would be a leak even though setup succeeded.
    if (host.in.global_data == nullptr || host.in.global_data != host.out.global_data ||
        ledger.handles.size() != 1 || !ledger.table_loaded) {
        HostFault("setup did not keep its handle and table");
    }
    if (host.out.my_version != kEffectVersionWord ||
        host.out.out_flags != (flags | kGlobalOutFlags) ||
        host.out.out_flags2 != (flags2 | kGlobalOutFlags2)) {
        HostFault("setup reported other version or capability words");
    }
    return true;
}

// A failure here does not end the life: the later commands still run, and the counts are checked
// only on success. The effect adds two parameters, view and choke; the layer that leads the
// render's parameter array is not added by a call.
void ParamsSetup(FuzzHost& host) {
    if (Run(host, CMD_PARAMS_SETUP, &host.out, nullptr, nullptr, nullptr) != ERR_NONE) return;
    if (host.ledger.add_param_calls != 2 || host.out.num_params != PARAM_COUNT) {
        HostFault("parameter setup declared another list");
    }
}

void About(FuzzHost& host) {
    Run(host, CMD_ABOUT, &host.out, nullptr, nullptr, nullptr);
    // Only the first 13 characters, the name and version, are compared, so text may follow them.
    // The check applies whatever code the command returned.
    if (std::strncmp(host.out.return_msg, "Mattrim, v2.0", 13) != 0) HostFault("about text");
}

void WholeFrameRender(FuzzedDataProvider& fdp, FuzzHost& host) {
    const uint32_t tag = PickTag(fdp);
    // A known output tag is shared by the input, so the depths match. For an unknown one the input
    // draws its own tag, often a known one, and the refusal is still due.
    MakeWorld(fdp, KnownTag(tag) ? tag : PickTag(fdp), host.input);
    MakeWorld(fdp, tag, host.output);
    ParamDef layer{}, view{}, choke{};
    layer.param_type = PARAM_TYPE_LAYER;
    // This copies the world record but not the pixels, so both records point into the same buffer.
    // The effect sees the copy's address, which is why `host.worlds` lists that one.
    layer.u.layer.world = host.input.world;
    view.param_type = PARAM_TYPE_POPUP;
    // Any 32-bit value, not just the menu's choices; the render must still return its usual code.
    view.u.popup.value = fdp.ConsumeIntegral<int32_t>();
    choke.param_type = PARAM_TYPE_FIXED_SLIDER;
    choke.u.slider.value = fdp.ConsumeIntegral<Fixed>();
    ParamDef* params[PARAM_COUNT] = {&layer, &view, &choke};
    host.worlds = {&layer.u.layer.world, &host.output.world};
    Run(host, CMD_RENDER, &host.out, params, &host.output.world, nullptr,
        KnownTag(tag) ? ERR_NONE : ERR_HOST_CALLBACK);
}

// The sums are made in 64 bits and then narrowed. {10, 20, 30, 40} widened by 2 and 3 gives {8,
// 17, 32, 43}.
IntRect Widened(const IntRect& r, int64_t ex, int64_t ey) {
    return {int32_t(r.left - ex), int32_t(r.top - ey), int32_t(r.right + ex),
            int32_t(r.bottom + ey)};
}

// Rectangles that do not overlap give an inverted result that is not tidied up: {0, 0, 10, 10}
// clipped to {20, 0, 30, 10} is {20, 0, 10, 10}, and the effect must report just that.
IntRect Clipped(const IntRect& r, const IntRect& to) {
    return {std::max(r.left, to.left), std::max(r.top, to.top), std::min(r.right, to.right),
            std::min(r.bottom, to.bottom)};
}

// Two empty rectangles with different edges count as different.
bool SameRect(const IntRect& a, const IntRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rectangles reported back: the checkout's result widened and clipped to the
// host's request (left untouched when its width is empty), its largest widened.
void CheckPreRenderOutput(const TwoPhase& tp, const PreRenderOutput& before,
                          const PreRenderOutput& after) {
    const CheckoutResult& a = tp.answer;
    // Only left against right decides; a rectangle of zero height or an inverted one is still
    // widened and clipped. For example {0, 0, 100, 50} widened by 4 and 2 is {-4, -2, 104, 52},
    // and a request of {10, 10, 60, 60} cuts that to {10, 10, 60, 52}.
    const IntRect result =
        a.result_rect.left != a.result_rect.right
            ? Clipped(Widened(a.result_rect, tp.expansion_x, tp.expansion_y), tp.host_request.rect)
            : before.result_rect;
    if (!SameRect(after.result_rect, result) ||
        !SameRect(after.max_result_rect,
                  Widened(a.max_result_rect, tp.expansion_x, tp.expansion_y))) {
        HostFault("pre-render reported other rectangles");
    }
}

// Pre-render gets no out_data, params or output: any read of them crashes here.
bool PreRender(FuzzedDataProvider& fdp, FuzzHost& host) {
    TwoPhase& tp = host.two_phase;
    // Clears the checkout mark and sets the expansions back to -1. An effect that never asks for a
    // widening then fails the comparison, since the expected largest rectangle shrinks by one on
    // each side.
    tp = {};
    PreRenderInput input{};
    input.request.rect = PickRect(fdp);
    input.request.field = fdp.ConsumeIntegral<int32_t>();
    input.request.channel_mask = fdp.ConsumeIntegral<uint32_t>();
    input.request.preserve_rgb_of_zero_alpha = fdp.ConsumeIntegral<uint8_t>();
    fdp.ConsumeData(input.request.host_19, sizeof input.request.host_19);
    tp.host_request = input.request;
    tp.answer.result_rect = PickRect(fdp);
    tp.answer.max_result_rect = fdp.ConsumeBool() ? PickRect(fdp) : tp.answer.result_rect;
    PreRenderOutput output{};
    // The output starts with arbitrary rectangles instead of zeros, so a field the effect should
    // leave alone can be told from one it overwrote.
    output.result_rect = PickRect(fdp);
    output.max_result_rect = PickRect(fdp);
    const PreRenderOutput before = output;
    PreRenderExtra extra{&input, &output, &host.pre_render_cb};
    // The same bookkeeping as in Run, which is bypassed because this command has no out record
    // whose flags or message could be checked.
    const bool fired_before = host.ledger.fired != FuzzedCall::None;
    const int32_t code =
        EffectMainExtra(CMD_PRE_RENDER, &host.in, nullptr, nullptr, nullptr, &extra);
    const bool fired = !fired_before && host.ledger.fired != FuzzedCall::None;
    const int32_t due =
        fired ? ExpectedCode(host.ledger.fired, host.ledger.fired_kind, host.plan.code) : 0;
    if (code != due) HostFault("pre-render returned another code than its failure calls for");
    CheckNothingHeld(host);
    if (code != ERR_NONE) {
        // A failing command must leave every byte of the output as it was, so the effect may write
        // its rectangles only once nothing can fail any more.
        if (std::memcmp(&output, &before, sizeof output) != 0) {
            HostFault("failed pre-render wrote its output");
        }
        return false;
    }
    if (!tp.layer_checked_out) HostFault("pre-render succeeded without checking out the layer");
    CheckPreRenderOutput(tp, before, output);
    return true;
}

// Region render gets no params or output argument: it must use what it checks out.
void RegionRender(FuzzedDataProvider& fdp, FuzzHost& host) {
    const uint32_t tag = PickTag(fdp);
    // The world sizes are drawn afresh and owe nothing to the rectangles pre-render reported, so
    // the effect must go by the worlds it is given.
    MakeWorld(fdp, KnownTag(tag) ? tag : PickTag(fdp), host.input);
    MakeWorld(fdp, tag, host.output);
    host.worlds = {&host.input.world, &host.output.world};
    RegionRenderExtra extra{nullptr, &host.region_render_cb};
    Run(host, CMD_REGION_RENDER, &host.out, nullptr, nullptr, &extra,
        KnownTag(tag) ? ERR_NONE : ERR_HOST_CALLBACK);
}

// Keep this list in step with the commands the effect handles: one missing here would be called by
// StraySelector with null records.
bool Handled(int32_t cmd) {
    switch (cmd) {
        case CMD_ABOUT:
        case CMD_GLOBAL_SETUP:
        case CMD_GLOBAL_SETDOWN:
        case CMD_PARAMS_SETUP:
        case CMD_RENDER:
        case CMD_PRE_RENDER:
        case CMD_REGION_RENDER:
            return true;
        default:
            return false;
    }
}

// Unhandled selectors get null records: reading any of them crashes here.
void StraySelector(FuzzedDataProvider& fdp) {
    const int32_t cmd = fdp.ConsumeIntegral<int32_t>();
    if (Handled(cmd)) return;
    if (EffectMainExtra(cmd, nullptr, nullptr, nullptr, nullptr, nullptr) != ERR_NONE) {
        HostFault("an unhandled selector returned nonzero");
    }
}

// Runs at the end of each life whose setup succeeded. The handle and table must be gone even when
// the fault fires in this very command.
void GlobalSetdown(FuzzHost& host) {
    Run(host, CMD_GLOBAL_SETDOWN, &host.out, nullptr, nullptr, nullptr);
    if (host.in.global_data || host.out.global_data || !host.ledger.handles.empty() ||
        host.ledger.table_loaded) {
        HostFault("setdown left the handle or the table behind");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    // A fresh host for each input makes a run depend on its bytes alone, so a reported crash can
    // be replayed.
    FuzzHost& host = ResetFuzzHost();
    host.plan.fail_at = fdp.ConsumeIntegralInRange<int64_t>(-1, kMaxFailAt);
    // Any code but 0 and the effect's own, so that "passed on unchanged" shows.
    host.plan.code = fdp.ConsumeIntegral<int32_t>();
    if (host.plan.code == ERR_NONE || host.plan.code == ERR_OUT_OF_MEMORY ||
        host.plan.code == ERR_MISSING_SUITE || host.plan.code == ERR_HOST_CALLBACK) {
        host.plan.code = 7;
    }
    host.plan.kind =
        fdp.PickValueInArray({FaultKind::Code, FaultKind::NullResult, FaultKind::OutOfMemory});
    // Arbitrary starting bits give GlobalSetup something to find missing if the effect overwrites
    // the words.
    host.out.out_flags = fdp.ConsumeIntegral<uint32_t>();
    host.out.out_flags2 = fdp.ConsumeIntegral<uint32_t>();
    PickCommandInputs(fdp, host);

    if (!GlobalSetup(host)) return 0;
    ParamsSetup(host);
    if (fdp.ConsumeBool()) About(host);
    const int renders = fdp.ConsumeIntegralInRange(1, kMaxRenders);
    for (int i = 0; i < renders; ++i) {
        PickCommandInputs(fdp, host);
        switch (fdp.ConsumeIntegralInRange(0, 2)) {
            case 0:
                WholeFrameRender(fdp, host);
                break;
            case 1:
                // Region render follows only a pre-render that succeeded, within the same pass of
                // the loop and with the same command inputs.
                if (PreRender(fdp, host)) RegionRender(fdp, host);
                break;
            default:
                StraySelector(fdp);
                break;
        }
    }
    GlobalSetdown(host);
    return 0;
}
