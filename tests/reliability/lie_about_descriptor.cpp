// Rewrites one property of a plug-in's descriptor bytes, for the bad-input table: a
// descriptor that lies about the capability flags or the entry point.
//   lie_about_descriptor IN OUT flags|entry   (IN, OUT: the descriptor section's bytes)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A property's head as stored: vendor "ZVND" and the key, each four characters
// reversed, property id 0, then the data length.
Bytes PropertyHead(const char* key, uint32_t length) {
    Bytes head = {'D', 'N', 'V', 'Z'};
    for (int i = 3; i >= 0; --i) head.push_back(uint8_t(key[i]));
    for (int i = 0; i < 4; ++i) head.push_back(0);
    for (int i = 0; i < 4; ++i) head.push_back(uint8_t(length >> (8 * i)));
    return head;
}

// Offset of the data of the one property with this head; 0 when there is not
// exactly one.
size_t DataOf(const Bytes& bytes, const Bytes& head) {
    size_t found = 0;
    int count = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), head.begin(), head.end())) != bytes.end(); ++at) {
        found = size_t(at - bytes.begin()) + head.size();
        ++count;
    }
    return count == 1 ? found : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN OUT flags|entry\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string lie = argv[3];
    if (lie == "flags") {
        // Drops the output-extent bit that global setup reports.
        const size_t at = DataOf(bytes, PropertyHead("eGLO", 4));
        if (at == 0) return std::fprintf(stderr, "%s: no single eGLO property\n", argv[1]), 1;
        bytes[at] = 0x00;
    } else if (lie == "entry") {
        // Names an entry point the library does not export.
        const size_t at = DataOf(bytes, PropertyHead("8664", 16));
        if (at == 0) return std::fprintf(stderr, "%s: no single 8664 property\n", argv[1]), 1;
        bytes[at + 14] = 'X';
    } else {
        std::fprintf(stderr, "%s: unknown lie '%s'\n", argv[0], argv[3]);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
