// Whole-file reads and writes for the resource tools.
#include "resources/tools/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Takes its text from errno as it stands at the call, and returns false so that callers can return
// it directly.
bool Fail(const std::string& path, std::string* error) {
    *error = path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail(path, error);
    // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were.
    bytes->clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // fread gives 0 both at the end of the file and on an error; ferror tells the two apart.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok || Fail(path, error);
}

bool WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t size,
                         std::string* error) {
    // The temporary file sits in the target's directory, which keeps the rename within one file
    // system.
    const std::string temp = path + ".part";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return Fail(temp, error);
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose flushes what is still buffered, so a full disk may show only here. It runs even after
    // a short write, so the handle is always released.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        // The message is built before the temporary file is removed, because remove may change
        // errno.
        Fail(path, error);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
