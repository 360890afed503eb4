// Reading a Windows version record. Every node is a length, a value length, a type
// and a UTF-16 key, then the value and the children, each on a 4-byte boundary.
#include "tests/windows/version_record.h"

namespace {

// Turns the bytes of a version record into a tree of nodes, which the two lookup functions then
// read. Parsing is recursive, and each node is held to the end of its parent. The first failure
// stops it with a message and leaves the tree partly filled.
constexpr size_t kNodeHeader = 6;

// Rounds an offset from the start of the record, not a memory address: 13 becomes 16 and 12 stays.
size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadNode(const uint8_t* bytes, size_t at, size_t end, VersionNode* node, std::string* error) {
    if (end < at || end - at < kNodeHeader) {
        *error = "version node header past its parent";
        return false;
    }
    node->length = U16(bytes + at);
    const size_t value_length = U16(bytes + at + 2);
    node->type = U16(bytes + at + 4);
    const size_t node_end = at + node->length;
    // The minimum length also makes sure that the loop over the children moves forward, since a
    // length of 0 would repeat the same offset.
    if (node->length < kNodeHeader || node_end > end) {
        *error = "version node past its parent";
        return false;
    }
    size_t p = at + kNodeHeader;
    for (;; p += 2) {
        if (p + 2 > node_end) {
            *error = "version key without its NUL";
            return false;
        }
        const uint16_t unit = U16(bytes + p);
        if (unit == 0) break;
        node->key.push_back(unit < 0x80 ? char(unit) : '?');
    }
    // Skips the NUL, then the padding. For "VS_VERSION_INFO" the NUL is at 6 + 30 = 36, so the
    // value starts at 40.
    p = Align4(p + 2);
    // A text value's length counts UTF-16 units, a binary one's bytes.
    const size_t value_bytes = node->type == 1 ? 2 * value_length : value_length;
    if (p + value_bytes > node_end) {
        *error = "version value of \"" + node->key + "\" past its node";
        return false;
    }
    node->value.assign(bytes + p, bytes + p + value_bytes);
    // A child's length leaves out the padding after it, so the next offset is rounded up again.
    for (p = Align4(p + value_bytes); p < node_end; p = Align4(p + node->children.back().length)) {
        node->children.emplace_back();
        if (!ReadNode(bytes, p, node_end, &node->children.back(), error)) return false;
    }
    return true;
}

}  // namespace

bool ReadVersionRecord(const uint8_t* bytes, size_t size, VersionNode* root, std::string* error) {
    *root = VersionNode{};
    return ReadNode(bytes, 0, size, root, error);
}

std::string VersionText(const VersionNode& node) {
    std::string text;
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const uint16_t unit = U16(&node.value[i]);
        // The stored value may include its NUL, which is left out of the text.
        if (unit == 0) break;
        text.push_back(unit < 0x80 ? char(unit) : '?');
    }
    return text;
}

const VersionNode* VersionChild(const VersionNode& node, const std::string& key) {
    for (const VersionNode& child : node.children) {
        // The first match wins, and the pointer is good only while the parent's list of children
        // is unchanged.
        if (child.key == key) return &child;
    }
    return nullptr;
}
