// Whether a name is one of a fixed list of names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

template <size_t N>
bool Listed(std::string_view name, const char* const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}
