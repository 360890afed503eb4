// Texts of the form key "=" default: the part a user sees.
#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// The text after the first "="; a text without one is shown whole.
inline std::string_view DisplayText(std::string_view text) {
    size_t eq = text.find('=');
    return eq == std::string_view::npos ? text : text.substr(eq + 1);
}

// The host's text markup "#{cr}" as line breaks.
inline std::string WithLineBreaks(std::string_view text) {
    std::string out;
    constexpr std::string_view kBreak = "#{cr}";
    for (size_t at = 0;;) {
        size_t next = text.find(kBreak, at);
        out += text.substr(at, next - at);
        if (next == std::string_view::npos) return out;
        out += '\n';
        at = next + kBreak.size();
    }
}

}  // namespace lumetra
