// JSON text, with file names' bytes kept.
#include "common/json.h"

#include <cstdio>

#include "common/numbers.h"
#include "common/utf8.h"

namespace {

// The buffer fits the two forms used here, six characters and the terminator, for values up to
// 0xff.
std::string Escaped(const char* form, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = text[at];
        const size_t length = Utf8Length(text, at);
        if (length == 0) {
            json += Escaped("\\udc%02x", c);
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            json += Escaped("\\u%04x", c);
        } else {
            // Copies the whole sequence at once, so a multi-byte character is never split.
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string JsonNumber(double value) { return FormatReal(value); }

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// Keys are escaped here but values are pasted in as they are, so each must already be JSON text.
// Order is kept and repeated keys are not merged.
std::string JsonObject(const JsonMembers& members) {
    std::string json = "{";
    for (const auto& [key, value] : members) {
        if (json.size() > 1) json += ',';
        json += JsonString(key) + ':' + value;
    }
    return json + "}";
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string json = "[";
    for (const std::string& value : values) {
        if (json.size() > 1) json += ',';
        json += value;
    }
    return json + "]";
}
