// Texts split at a separator: popup choices, the about text's lines, the
// command's lists.
#pragma once

#include <string_view>
#include <vector>

namespace lumetra {

// The pieces between separators, views into text: "a,,b" gives an empty middle
// piece, "a," an empty last one, "" one empty piece.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

}  // namespace lumetra
