// Strict number parsing for arguments: the whole text or nothing.
#include "common/numbers.h"

#include <charconv>
#include <cmath>

namespace {

// from_chars refuses a leading '+', which users type for positive chokes.
std::string_view WithoutPlus(std::string_view text) {
    // "+-5" keeps its plus and is refused later; stripped, it would pass as -5. A lone "+" is left
    // to fail too.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    return text;
}

}  // namespace

std::optional<double> ParseReal(std::string_view text) {
    text = WithoutPlus(text);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The end check refuses trailing text: "2.5x" stops before the x.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    // from_chars reads "inf" and "nan" as numbers, so they are turned away here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseInt(std::string_view text) {
    text = WithoutPlus(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> ParseBytes(std::string_view text) {
    constexpr int64_t kMost = int64_t(1) << 62;
    int shift = 0;
    if (!text.empty()) {
        const std::string_view units = "KMG";
        const size_t unit = units.find(text.back());
        if (unit != std::string_view::npos) {
            // K, M and G sit at 0, 1 and 2 in units, giving shifts of 10, 20 and 30. "2K" is 2 <<
            // 10, or 2048.
            shift = 10 * int(unit + 1);
            text.remove_suffix(1);
        }
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The limit is shifted down instead of the value up, so the comparison can't overflow: with G
    // the value may be at most 2^32. A unit alone leaves empty text and fails.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 1 ||
        value > (kMost >> shift)) {
        return std::nullopt;
    }
    return value << shift;
}

std::string FormatReal(double value) {
    char text[32];
    // Without a format, to_chars picks the shorter of plain and exponent form, so 100000 comes out
    // as 1e+05.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}
