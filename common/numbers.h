// Strict number parsing for arguments: the whole text or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A finite decimal number, optionally signed; NaN, infinity and trailing text give nullopt.
std::optional<double> ParseReal(std::string_view text);

// A decimal integer, optionally signed, within int32; anything else gives nullopt.
std::optional<int32_t> ParseInt(std::string_view text);

// A byte count: a whole number, optionally followed by K, M or G (times 1024, 1024^2,
// 1024^3); within 1 and 2^62. Anything else gives nullopt.
std::optional<int64_t> ParseBytes(std::string_view text);

// Shortest plain form for messages: 24, -2.5, 0.125.
std::string FormatReal(double value);
