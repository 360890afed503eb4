// The effect's texts as the host's string service reads them: key, "=", default.
#include "effect/string_table.h"

#include <iterator>

namespace {

// "#{cr}" is the host's line break; the effect hands it back untouched.
constexpr char kAboutText[] =
    "$$$/LM/Mattrim/LStr/0000=Mattrim, v%d.%d#{cr}#{cr}"
    "Copyright 2024 The Mattrim developers.#{cr}#{cr}"
    "Choke and spread alpha channels.";

constexpr uint64_t kAllOnes = ~uint64_t{0};

// The words after each text are the host's; the closing entry carries all ones.
constexpr StringTableEntry kEntries[] = {
    {kAboutText, 0, 0, 0},
    {"$$$/LM/Mattrim/LStr/0001=View", 0, 0, 0},
    {"$$$/LM/Mattrim/LStr/0002=Final Output|Matte", 0, 0, 0},
    {"$$$/LM/Mattrim/LStr/0003=Choke Matte", 0, 0, 0},
    {nullptr, kAllOnes, kAllOnes, 0},
};

}  // namespace

const StringTableDesc kStringTable = {"FX", static_cast<int32_t>(std::size(kEntries)), 0, kEntries};
