// The minimal host program: loads the effect, checks its descriptor against the
// builder, drives setup, parameters, about and renders at every depth, and writes
// every result to one file. Built natively and for Windows; the two files must match.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/codes.h"
#include "resources/descriptor.h"
#include "tests/resources/descriptor_walk.h"
#include "tests/windows/effect_module.h"
#include "tests/windows/minimal_host.h"

namespace {

// Drives the effect through one fixed sequence and collects what it returns in Records, which main
// writes out only when the whole run has passed. Drive follows a host's order: descriptor, entry
// point, setup, renders, setdown, and unloading last. Check throws a Failure from wherever a rule
// is broken, and main turns it into a message and exit status 1.
constexpr int kFrameWidth = 24;
constexpr int kFrameHeight = 16;

// `region` is read only when two_phase is set; the other cases render the whole frame and leave it
// empty.
struct Case {
    const char* name;
    int32_t view;
    double choke;
    bool two_phase;
    IntRect region;
};

// The name becomes part of the record's label, so it has to be unique here for a difference to be
// traced to its case.
const Case kCases[] = {
    {"final 0", VIEW_FINAL_OUTPUT, 0.0, false, {}},
    {"final 2.5", VIEW_FINAL_OUTPUT, 2.5, false, {}},
    {"final -3", VIEW_FINAL_OUTPUT, -3.0, false, {}},
    {"matte 4.25", VIEW_MATTE, 4.25, false, {}},
    {"region final 2.5", VIEW_FINAL_OUTPUT, 2.5, true, {5, 3, 19, 13}},
    {"region matte -1.5", VIEW_MATTE, -1.5, true, {0, 0, 12, 9}},
};

const FrameDepth kDepths[] = {FrameDepth::Eight, FrameDepth::Sixteen, FrameDepth::Float};

// Results, each a label, a 32-bit length and the bytes.
struct Records {
    std::vector<char> bytes;

    // The label ends at its NUL and must not contain one. The size is stored in 32 bits.
    void Add(const std::string& label, const void* data, size_t size) {
        bytes.insert(bytes.end(), label.begin(), label.end());
        bytes.push_back('\0');
        // Shifts put the low byte first whatever the machine's byte order: the 16 bytes of a
        // rectangle are written as 10 00 00 00 in hex.
        for (int i = 0; i < 4; ++i) bytes.push_back(char(uint32_t(size) >> (8 * i)));
        const char* p = static_cast<const char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    // Unlike the length, the words go out as they lie in memory.
    void AddWords(const std::string& label, std::vector<uint32_t> words) {
        Add(label, words.data(), words.size() * sizeof(uint32_t));
    }
    void AddRect(const std::string& label, IntRect r) {
        // A negative coordinate wraps modulo 2^32, so -1 is recorded as 0xFFFFFFFF.
        AddWords(label, {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)});
    }
};

struct Failure {
    std::string what;
};

// `what` is a reference, so a message that the call in the first argument writes to the same
// string is the one thrown.
void Check(bool ok, const std::string& what) {
    if (!ok) throw Failure{what};
}

void CheckCode(int32_t err, const std::string& command) {
    Check(err == ERR_NONE, command + " returned " + std::to_string(err));
}

// The length is checked before ReadU32, which reads four bytes without looking at it.
uint32_t DescriptorWord(const DescriptorWalk& walk, const char* key) {
    const DescriptorProperty* p = FindProperty(walk, key);
    Check(p != nullptr && p->length == 4, std::string("descriptor without ") + key);
    return ReadU32(p->data);
}

void SetUp(MinimalHost& host, const DescriptorWalk& walk, Records& records) {
    CheckCode(Send(host, CMD_GLOBAL_SETUP), "global setup");
    Check(host.out.my_version == DescriptorWord(walk, "eVER"), "version word differs from eVER");
    const uint32_t flags = DescriptorWord(walk, "eGLO");
    const uint32_t flags2 = DescriptorWord(walk, "eGL2");
    // The effect may set more flags than the descriptor lists, but not fewer: for 0x5 in the
    // descriptor 0x7 passes and 0x3 fails.
    Check((host.out.out_flags & flags) == flags, "out_flags lack eGLO");
    Check((host.out.out_flags2 & flags2) == flags2, "out_flags2 lack eGL2");
    records.AddWords("setup", {host.out.my_version, host.out.out_flags, host.out.out_flags2});

    CheckCode(Send(host, CMD_PARAMS_SETUP), "parameter setup");
    // Must come before the two references below, which index the list unchecked.
    Check(host.params.size() == 2 && host.out.num_params == PARAM_COUNT, "not two parameters");
    const ParamDef& view = host.params[0];
    const ParamDef& choke = host.params[1];
    Check(view.param_type == PARAM_TYPE_POPUP && choke.param_type == PARAM_TYPE_FIXED_SLIDER,
          "parameter types");
    // The whole name field is recorded, including what lies behind its NUL, so those bytes have to
    // match between builds as well. The choices are recorded up to their NUL.
    records.Add("params", view.name, sizeof view.name);
    records.Add("choices", view.u.popup.choices, std::strlen(view.u.popup.choices));
    records.Add("params", choke.name, sizeof choke.name);

    CheckCode(Send(host, CMD_ABOUT), "about");
    const std::string about = host.out.return_msg;
    // rfind from position 0 can match only at the start, so this tests a prefix.
    Check(about.rfind("Mattrim, v2.0#{cr}", 0) == 0, "about text: " + about);
    records.Add("about", about.data(), about.size());
}

void Render(MinimalHost& host, const Frame& input, const Case& c, Records& records) {
    host.view = c.view;
    // 65536 units make one pixel of choke: 2.5 becomes 163840 and -1.5 becomes -98304.
    host.choke = Fixed(c.choke * 65536.0);
    const std::string label = std::to_string(int(input.depth)) + " bits " + c.name;
    Frame output;
    if (c.two_phase) {
        TwoPhaseResult result;
        CheckCode(RenderRegion(host, input, c.region, &output, &result), label);
        records.AddRect(label + " result", result.result_rect);
        records.AddRect(label + " max result", result.max_result_rect);
        records.AddRect(label + " checkout", result.checkout_rect);
    } else {
        CheckCode(RenderWhole(host, input, &output), label);
    }
    // Checked after every render, so that a leak is reported with the case that caused it.
    Check(host.counts.suites_held == 0, label + ": suites not released");
    Check(host.counts.params_out == 0, label + ": parameters not checked in");
    records.Add(label, output.bytes.data(), output.bytes.size());
}

// Handles and the string table may outlive single renders, so they are counted only after setdown.
void TearDown(MinimalHost& host) {
    CheckCode(Send(host, CMD_GLOBAL_SETDOWN), "global setdown");
    Check(host.counts.handles_alive == 0, "handles left after setdown");
    Check(host.counts.tables_loaded == 0, "string table not released");
}

// The walk's properties point into `descriptor`, which therefore has to outlive the result; Drive
// keeps it in its module.
DescriptorWalk CheckDescriptor(const std::vector<uint8_t>& descriptor) {
    Check(descriptor == std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.end()),
          "descriptor differs from the builder's bytes");
    DescriptorWalk walk;
    std::string error;
    Check(WalkDescriptor(descriptor.data(), descriptor.size(), &walk, &error), error);
    return walk;
}

Records Drive(const std::string& library) {
    EffectModule module;
    std::string error;
    Check(OpenEffectModule(library, &module, &error), error);
    const DescriptorWalk walk = CheckDescriptor(module.descriptor);
    const DescriptorProperty* entry_name = FindProperty(walk, "8664");
    Check(entry_name != nullptr, "descriptor names no entry point");
    const EffectMainFn entry = FindEntryPoint(module, PropertyText(*entry_name), &error);
    Check(entry != nullptr, error);

    Records records;
    MinimalHost host;
    StartHost(&host, entry);
    SetUp(host, walk, records);
    // One input per depth serves the six cases, giving 18 renders. Their order is the order of the
    // records in the output.
    for (FrameDepth depth : kDepths) {
        const Frame input = MakeTestFrame(depth, kFrameWidth, kFrameHeight);
        for (const Case& c : kCases) Render(host, input, c, records);
    }
    // Setdown runs code of the library, so it must come before the module is closed.
    TearDown(host);
    CloseEffectModule(&module);
    return records;
}

void WriteRecords(const std::string& path, const Records& records) {
    // Written beside the target and renamed at the end, so the output path does not hold half a
    // result.
    const std::string temp = path + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(records.bytes.data(), std::streamsize(records.bytes.size()));
    // Closing flushes the buffer, so the stream's state below covers late write errors too.
    out.close();
    const bool ok = bool(out) && std::rename(temp.c_str(), path.c_str()) == 0;
    // Removed before Check, which throws and would skip it.
    if (!ok) std::remove(temp.c_str());
    Check(ok, path + ": cannot write");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mattrim-winhost LIBRARY OUTPUT\n");
        return 2;
    }
    // Windows needs this as well: rename there does not replace an existing file.
    std::remove(argv[2]);  // a failed run leaves no results behind
    try {
        // Drive finishes before WriteRecords opens anything, so a failed check leaves no ".part"
        // file either.
        WriteRecords(argv[2], Drive(argv[1]));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "mattrim-winhost: %s\n", failure.what.c_str());
        return 1;
    }
    return 0;
}
