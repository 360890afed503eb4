// Loading a plug-in: descriptor first (nothing of the file runs before it
// checks out), then dlopen, the entry point, global setup and its words.
// Unloading: setdown, what the plug-in left behind reported, dlclose.
#include "services/loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "host/codes.h"
#include "services/commands.h"
#include "services/descriptor.h"
#include "services/handles.h"
#include "services/host_state.h"
#include "services/strings.h"
#include "services/suites.h"

namespace lumetra {

namespace {

// Eight digits with leading zeros, so 1 reads 0x00000001 and two words line up digit by digit;
// with the prefix and NUL that is 11 of the 16 bytes.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// The reference given to the plug-in is the address of its State, so the State must not move while
// the plug-in may use it. LoadState makes it on the heap and hands on just the pointer.
EffectRef PluginRef(Plugin::State& s) { return reinterpret_cast<EffectRef>(&s); }

// The record is filled only after both checks pass; OpenLibrary then takes the entry point's name
// from it, and GlobalSetup the version and flags.
void ReadDescriptor(Plugin::State& s) {
    std::vector<uint8_t> bytes = ReadDescriptorSection(s.path);
    DescriptorResult parsed = ParseDescriptor(bytes);
    if (!parsed.error.empty()) throw Error(s.path + ": descriptor does not parse: " + parsed.error);
    if (parsed.descriptor.kind != kEffectKind) {
        throw Error(s.path + ": descriptor kind is \"" + parsed.descriptor.kind + "\", not \"" +
                    kEffectKind + "\"");
    }
    s.descriptor = std::move(parsed.descriptor);
}

void OpenLibrary(Plugin::State& s) {
    // A name without a slash would send dlopen searching the library path.
    std::string file = s.path.find('/') == std::string::npos ? "./" + s.path : s.path;
    // Clears an older error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes a missing function fail here, with a reason, instead of at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    s.library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        const char* why = dlerror();
        throw Error(s.path + ": cannot load: " + (why ? why : "unknown reason"));
    }
    // Must come before the entry check, which looks the address up in these ranges; ChoicesText
    // uses them later for popup texts.
    s.readable = LoadedSegments(s.library);
    void* entry = dlsym(s.library, s.descriptor.entry_point.c_str());
    // dlsym also searches the plug-in's dependencies; the entry must be its own.
    if (!entry || !RangeReadable(s.readable, reinterpret_cast<uintptr_t>(entry), 1)) {
        throw Error(s.path + ": does not export the entry point \"" + s.descriptor.entry_point +
                    "\" that its descriptor names");
    }
    s.entry = reinterpret_cast<EffectMainFn>(entry);
}

void CheckWord(const Plugin::State& s, const char* what, uint32_t reported, uint32_t described) {
    if (reported == described) return;
    throw Error(s.path + ": global setup reports " + what + " " + Hex(reported) +
                " but the descriptor says " + Hex(described));
}

// The order matters: a nonzero code throws with set_up still false, so no setdown follows, while a
// word that differs from the descriptor throws after set_up, so the State's destructor does run
// setdown with the stored global data.
void GlobalSetup(Plugin::State& s) {
    CommandRecords records(PluginRef(s), nullptr);
    CallContext ctx = ContextFor(s, nullptr, CMD_GLOBAL_SETUP, records);
    int32_t code = CallEntry(ctx, nullptr, nullptr, nullptr);
    if (code != 0) throw CommandError(ctx, "global setup", code);
    s.global_data = records.out.global_data;
    s.set_up = true;  // from here on, unloading sets the plug-in down
    CheckWord(s, "version", records.out.my_version, s.descriptor.version);
    CheckWord(s, "out_flags", records.out.out_flags, s.descriptor.out_flags);
    CheckWord(s, "out_flags2", records.out.out_flags2, s.descriptor.out_flags2);
}

// Runs from the State's destructor, so a failing code is recorded as a fault instead of thrown.
void GlobalSetdown(Plugin::State& s) {
    CommandRecords records(PluginRef(s), s.global_data);
    CallContext ctx = ContextFor(s, nullptr, CMD_GLOBAL_SETDOWN, records);
    int32_t code = CallEntry(ctx, nullptr, nullptr, nullptr);
    if (code != 0) ReportFault(s, "global setdown returned code " + std::to_string(code));
}

}  // namespace

// Also cleans up after a load that stopped halfway, hence the tests of set_up and library. Setdown
// goes first because the plug-in may still release things in it; what remains after that counts as
// left behind. dlclose goes last, since setdown runs the library's code.
Plugin::State::~State() {
    if (set_up) GlobalSetdown(*this);
    ReportUnreleasedSuites(*this);
    ReportUnreleasedStringTables(*this);
    ReleaseLeftoverHandles(*this);
    if (library) dlclose(library);
}

std::unique_ptr<Plugin::State> LoadState(const std::string& path, FaultReporter faults,
                                         const std::vector<FailOnce>& fail) {
    auto s = std::make_unique<Plugin::State>();
    s->path = path;
    s->reporter = std::move(faults);
    // Armed before the plug-in's code runs, so a planned failure can already strike a host call
    // made during global setup.
    for (const FailOnce& f : fail) Arm(s->fail_plan, f);
    // Each step needs the one before it. If one throws, `s` is destroyed and its destructor undoes
    // the steps that were reached.
    ReadDescriptor(*s);
    OpenLibrary(*s);
    GlobalSetup(*s);
    return s;
}

std::shared_ptr<Plugin> Plugin::load(const std::string& path, FaultReporter faults) {
    return std::make_shared<Plugin>(LoadState(path, std::move(faults), {}));
}

Plugin::Plugin(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as destroying the unique_ptr requires.
Plugin::~Plugin() = default;

const std::string& Plugin::path() const { return state_->path; }
const Descriptor& Plugin::descriptor() const { return state_->descriptor; }
Plugin::State& Plugin::state() { return *state_; }
const Plugin::State& Plugin::state() const { return *state_; }

// Needs no instance, so the context gets null for it.
std::string Plugin::about() {
    CommandRecords records(PluginRef(*state_), state_->global_data);
    CallContext ctx = ContextFor(*state_, nullptr, CMD_ABOUT, records);
    int32_t code = CallEntry(ctx, nullptr, nullptr, nullptr);
    if (code != 0) throw CommandError(ctx, "about", code);
    return ReturnMessage(records.out);
}

std::vector<std::string> Plugin::faults() const {
    // The list is copied under the lock, so the caller holds a snapshot that later faults do not
    // change.
    std::lock_guard lock(state_->mutex);
    return state_->faults;
}

}  // namespace lumetra
