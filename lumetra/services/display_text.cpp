// Texts as the host reads them from a plug-in: pieces between separators, the part
// of a key "=" default text a user sees, and line breaks.
#include <string>
#include <string_view>
#include <vector>

#include "lumetra/lumetra.h"

namespace lumetra {

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

std::string_view DisplayText(std::string_view text) {
    size_t eq = text.find('=');
    return eq == std::string_view::npos ? text : text.substr(eq + 1);
}

std::string WithLineBreaks(std::string_view text) {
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
