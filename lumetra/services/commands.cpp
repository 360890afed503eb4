// Commands: fresh records, the context installed, the entry point called.
#include "services/commands.h"

#include <cstring>

#include "host/codes.h"
#include "lumetra/host_errors.h"
#include "services/handles.h"
#include "services/iterate.h"
#include "services/math_services.h"
#include "services/params.h"
#include "services/strings.h"
#include "services/suites.h"
#include "services/text.h"
#include "services/unprovided.h"

namespace lumetra {

namespace {

// Prepares what a plug-in command needs, runs the entry point and turns the outcome into a code or
// an Error. The CommandRecords constructor fills the callback tables, ContextFor ties those
// records to a plug-in and an optional instance, and CallEntry makes the call under a CallScope.
// The context points into the records, so they must outlive it. CommandError reads the context
// after the call, so it has to run while both still exist.
template <size_t N>
void FillUnprovided(HostFn (&slots)[N]) {
    for (HostFn& slot : slots) slot = Unprovided();
}

void FillInteract(InteractCallbacks& inter) {
    inter.checkout_param = HostCheckoutParam;
    inter.checkin_param = HostCheckinParam;
    inter.add_param = HostAddParam;
    FillUnprovided(inter.reserved_18);
    inter.load_string_table = HostLoadStringTable;
    inter.get_string = HostGetString;
    inter.release_string_table = HostReleaseStringTable;
    FillUnprovided(inter.reserved_78);
}

void FillUtils(UtilCallbacks& u) {
    // Reserved slots are filled as well, so a plug-in that calls one reaches what Unprovided()
    // returns instead of a null pointer.
    FillUnprovided(u.reserved_000);
    u.iterate8 = HostIterate8;
    FillUnprovided(u.reserved_060);
    u.new_handle = HostNewHandle;
    FillUnprovided(u.reserved_0a8);
    u.dispose_handle = HostDisposeHandle;
    FillUnprovided(u.reserved_0c0);
    u.ceil = HostCeil;
    FillUnprovided(u.reserved_0e8);
    u.pow = HostPow;
    FillUnprovided(u.reserved_130);
    u.sprintf = HostSprintf;
    u.strcpy = HostStrcpy;
    FillUnprovided(u.reserved_158);
    u.iterate16 = HostIterate16;
}

}  // namespace

CommandRecords::CommandRecords(EffectRef effect_ref, Handle global_data) {
    FillInteract(in.inter);
    FillUtils(utils);
    basic.acquire_suite = HostAcquireSuite;
    basic.release_suite = HostReleaseSuite;
    // This pointer and in.basic lead into this same object, which is why copying is deleted: a
    // copy would still point at the tables of the original.
    in.utils = &utils;
    in.effect_ref = effect_ref;
    in.time_step = kTimeUnitsPerFrame;
    in.time_scale = uint32_t(kDefaultFps * kTimeUnitsPerFrame);
    in.downsample_x = {1, 1};
    in.downsample_y = {1, 1};
    in.global_data = global_data;
    in.basic = &basic;
    // Starts equal to the input, so a command that leaves the field alone hands back the same
    // handle.
    out.global_data = global_data;
}

CallContext ContextFor(Plugin::State& plugin, Instance::State* instance, int32_t command,
                       CommandRecords& records) {
    CallContext ctx;
    ctx.plugin = &plugin;
    ctx.instance = instance;
    ctx.effect_ref = records.in.effect_ref;
    ctx.command = command;
    ctx.in_data = &records.in;
    ctx.out_data = &records.out;
    // Commands sent to the plug-in itself have no instance and run with a thread count of 0.
    ctx.threads = instance ? instance->threads : 0;
    ctx.text_fields.push_back({records.out.return_msg, sizeof records.out.return_msg});
    return ctx;
}

int32_t CallEntry(CallContext& ctx, ParamDef** params, EffectWorld* output, void* extra) {
    int32_t code;
    {
        // The scope covers the entry call and its catch block, and ends before leftover checkouts
        // are examined.
        CallScope scope(ctx);
        try {
            code = ctx.plugin->entry(ctx.command, ctx.in_data, ctx.out_data, params, output, extra);
        } catch (...) {
            ReportFault(*ctx.plugin,
                        "exception thrown out of command " + std::to_string(ctx.command));
            code = kHostErrPluginThrew;
        }
    }
    // Whatever is still listed here was never checked in. Each entry becomes a fault, but the
    // returned code stays as it was.
    for (const auto& [record, index] : ctx.checkouts) {
        ReportFault(*ctx.plugin, "parameter " + std::to_string(index) +
                                     " checked out and never checked in (command " +
                                     std::to_string(ctx.command) + ")");
    }
    ctx.checkouts.clear();
    return code;
}

std::string ReturnMessage(const HostOutData& out) {
    // The length is bounded by the array, so a message that fills it without a NUL is still read
    // within its limits.
    return WithLineBreaks(
        std::string_view(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg)));
}

Error CommandError(const CallContext& ctx, const std::string& what, int32_t code) {
    std::string message =
        ctx.plugin->path + ": " + what + " failed with code " + std::to_string(code);
    if (ctx.out_data && (ctx.out_data->out_flags & OUT_FLAG_DISPLAY_ERROR_MESSAGE)) {
        message += ": " + ReturnMessage(*ctx.out_data);
    }
    if (!ctx.refusal.empty()) message += " (host: " + ctx.refusal + ")";
    return Error(message, code);
}

}  // namespace lumetra
