// UTF-8 as file names may hold it, or not: names are bytes.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong forms, no
// surrogates, nothing past U+10FFFF.
size_t Utf8Length(std::string_view text, size_t at);
