// JSON text for what the command prints and serves. File names are bytes, not
// always UTF-8: a byte that is not part of valid UTF-8 is written as the lone
// surrogate \udcXX of its value XX, as Python's "surrogateescape" decodes it, so
// os.fsencode() of the decoded string gives the name's bytes back exactly.
// Valid UTF-8 passes as it is; quotes, backslashes and control characters are
// escaped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string JsonString(std::string_view text);
std::string JsonNumber(double value);  // finite values only; the shortest form that reads back
std::string JsonBool(bool value);

// Members as they are to be written: a key and its value as JSON text.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
std::string JsonObject(const JsonMembers& members);
std::string JsonArray(const std::vector<std::string>& values);  // each value JSON text
