// Calling the plug-in: the records of one command, the call itself, its error.
#pragma once

#include <cstdint>
#include <string>

#include "host/callbacks.h"
#include "host/in_out_data.h"
#include "services/call_context.h"

namespace lumetra {

// Time units: a frame lasts kTimeUnitsPerFrame; a second is fps times that.
constexpr int32_t kTimeUnitsPerFrame = 1000;

// The records of one command. The plug-in gets its own copies of the callback
// tables, so whatever it writes into them touches no other command.
struct CommandRecords {
    HostInData in{};
    HostOutData out{};
    UtilCallbacks utils{};
    BasicSuite basic{};

    CommandRecords(EffectRef effect_ref, Handle global_data);
    CommandRecords(const CommandRecords&) = delete;
    CommandRecords& operator=(const CommandRecords&) = delete;
};

// A context for a command on these records; return_msg is a known text field.
CallContext ContextFor(Plugin::State& plugin, Instance::State* instance, int32_t command,
                       CommandRecords& records);

// Calls the entry point under the context and returns its code. An exception
// out of the plug-in becomes kHostErrPluginThrew; parameters left checked out
// are reported as faults.
int32_t CallEntry(CallContext& context, ParamDef** params, EffectWorld* output, void* extra);

// "PATH: WHAT failed with code N: MESSAGE", with the effect's message when it set
// the display flag and the host's reason when it refused a call.
Error CommandError(const CallContext& context, const std::string& what, int32_t code);

// return_msg as text, "#{cr}" turned into line breaks.
std::string ReturnMessage(const HostOutData& out);

}  // namespace lumetra
