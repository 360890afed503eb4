// Reading a Windows version record: a tree of nodes, each a key, a value and
// children, from the fixed file information down to the strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VersionNode {
    std::string key;
    uint16_t type = 0;           // 1: the value is text, 0: binary
    std::vector<uint8_t> value;  // text values as UTF-16 with their NUL
    std::vector<VersionNode> children;
    size_t length = 0;  // the node's own length field
};

// False and a message when a node runs past `size` or past its parent.
bool ReadVersionRecord(const uint8_t* bytes, size_t size, VersionNode* root, std::string* error);

// A text value as ASCII, without its NUL.
std::string VersionText(const VersionNode& node);

// The child with this key, or null.
const VersionNode* VersionChild(const VersionNode& node, const std::string& key);
